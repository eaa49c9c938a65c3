import {
  forwardRef,
  useLayoutEffect,
  useRef,
  useState,
  type ButtonHTMLAttributes,
  type CSSProperties,
  type InputHTMLAttributes,
  type ReactNode,
} from "react";
import { Check, ChevronDown } from "lucide-react";
import "./blocks.css";

// The controls show the value they are given and report the user's action; they never change
// their own value.

export interface Option {
  value: string;
  label: string;
  // An option that is listed but cannot be chosen (its service is not set up).
  disabled?: boolean;
}

interface SelectBoxProps {
  value: string;
  options: readonly Option[];
  onChange: (value: string) => void;
  disabled?: boolean;
  "aria-label"?: string;
}

export function SelectBox({ value, options, onChange, disabled = false, ...rest }: SelectBoxProps) {
  return (
    <div className={`select-box${disabled ? " select-box--disabled" : ""}`}>
      <select
        className="select-box__select"
        value={value}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value)}
        {...rest}
      >
        {options.map((option) => (
          <option key={option.value} value={option.value} disabled={option.disabled}>
            {option.label}
          </option>
        ))}
      </select>
      <span className="select-box__chevron" aria-hidden="true">
        <ChevronDown size={14} />
      </span>
    </div>
  );
}

interface ToggleProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
  "aria-label"?: string;
}

export function ToggleSwitch({ checked, onChange, disabled = false, ...rest }: ToggleProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      disabled={disabled}
      className={`toggle-switch${checked ? " toggle-switch--on" : ""}`}
      onClick={() => onChange(!checked)}
      {...rest}
    >
      <span className="toggle-switch__knob" />
    </button>
  );
}

export function CheckBox({ checked, onChange, disabled = false, ...rest }: ToggleProps) {
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={checked}
      disabled={disabled}
      className={`check-box${checked ? " check-box--on" : ""}`}
      onClick={() => onChange(!checked)}
      {...rest}
    >
      {checked && <Check size={12} strokeWidth={3} aria-hidden="true" />}
    </button>
  );
}

interface RangeSliderProps {
  value: number;
  min: number;
  max: number;
  step?: number;
  onChange: (value: number) => void;
  minLabel?: string;
  maxLabel?: string;
  disabled?: boolean;
  "aria-label"?: string;
}

// Where the track's fill ends, in percent of its length.
export function sliderFillPercent(value: number, min: number, max: number): number {
  if (max <= min) return 0;
  return Math.min(100, Math.max(0, ((value - min) / (max - min)) * 100));
}

export function RangeSlider({
  value,
  min,
  max,
  step = 1,
  onChange,
  minLabel,
  maxLabel,
  disabled = false,
  ...rest
}: RangeSliderProps) {
  return (
    <div className={`range-slider${disabled ? " range-slider--disabled" : ""}`}>
      <input
        type="range"
        className="slider-input"
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        // A custom property set through the DOM (not a style attribute in the markup).
        style={{ "--slider-fill": `${sliderFillPercent(value, min, max)}%` } as CSSProperties}
        onChange={(event) => onChange(Number(event.target.value))}
        {...rest}
      />
      {(minLabel !== undefined || maxLabel !== undefined) && (
        <div className="range-slider__labels">
          <span>{minLabel}</span>
          <span>{maxLabel}</span>
        </div>
      )}
    </div>
  );
}

interface SegmentedControlProps {
  value: string;
  options: readonly Option[];
  onChange: (value: string) => void;
  disabled?: boolean;
  "aria-label"?: string;
}

export function SegmentedControl({ value, options, onChange, disabled = false, ...rest }: SegmentedControlProps) {
  const container = useRef<HTMLDivElement>(null);
  const [highlight, setHighlight] = useState({ left: 0, width: 0 });

  // The highlight slides under the selected option; a value that matches none leaves it in place.
  useLayoutEffect(() => {
    const index = options.findIndex((option) => option.value === value);
    if (index < 0 || !container.current) return;
    const button = container.current.querySelectorAll<HTMLButtonElement>(".segmented__option")[index];
    if (button) setHighlight({ left: button.offsetLeft, width: button.offsetWidth });
  }, [value, options]);

  return (
    <div
      ref={container}
      role="radiogroup"
      className={`segmented${disabled ? " segmented--disabled" : ""}`}
      {...rest}
    >
      <span className="segmented__highlight" style={{ left: highlight.left, width: highlight.width }} />
      {options.map((option) => {
        const selected = option.value === value;
        return (
          <button
            key={option.value}
            type="button"
            role="radio"
            aria-checked={selected}
            disabled={disabled}
            data-segment=""
            className={`segmented__option${selected ? " segmented__option--selected" : ""}`}
            onClick={() => onChange(option.value)}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}

interface TextInputProps extends InputHTMLAttributes<HTMLInputElement> {
  icon?: ReactNode;
}

export const TextInput = forwardRef<HTMLInputElement, TextInputProps>(function TextInput(
  { icon, className, type = "text", ...rest },
  ref,
) {
  return (
    <div className="text-input">
      {icon && (
        <span className="text-input__icon" aria-hidden="true">
          {icon}
        </span>
      )}
      <input
        ref={ref}
        type={type}
        className={`text-input__field${icon ? " text-input__field--with-icon" : ""}${className ? ` ${className}` : ""}`}
        {...rest}
      />
    </div>
  );
});
TextInput.displayName = "TextInput";

export type ActionButtonVariant = "primary" | "secondary" | "danger";

interface ActionButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ActionButtonVariant;
  icon?: ReactNode;
}

export function ActionButton({
  variant = "secondary",
  icon,
  children,
  className,
  type = "button",
  ...rest
}: ActionButtonProps) {
  return (
    <button
      type={type}
      className={`action-button action-button--${variant}${className ? ` ${className}` : ""}`}
      {...rest}
    >
      {icon}
      {children}
    </button>
  );
}
