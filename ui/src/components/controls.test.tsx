import { createRef } from "react";
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import {
  ActionButton,
  CheckBox,
  RangeSlider,
  SegmentedControl,
  SelectBox,
  sliderFillPercent,
  TextInput,
  ToggleSwitch,
} from "./controls";

describe("ToggleSwitch and CheckBox", () => {
  it.each([
    ["switch", ToggleSwitch],
    ["checkbox", CheckBox],
  ] as const)("a %s reports the negated value and keeps showing what it is given", (role, Control) => {
    const onChange = vi.fn();
    const view = render(<Control checked={false} onChange={onChange} />);
    const control = screen.getByRole(role);
    fireEvent.click(control);
    expect(onChange).toHaveBeenCalledWith(true);
    expect(control.getAttribute("aria-checked")).toBe("false");
    view.rerender(<Control checked={true} onChange={onChange} disabled />);
    fireEvent.click(control);
    expect(onChange).toHaveBeenCalledOnce();
    expect(control.getAttribute("type")).toBe("button");
  });
});

describe("SelectBox", () => {
  const options = [
    { value: "ja", label: "日本語" },
    { value: "en", label: "English" },
  ];

  it("lists the options in order and reports the chosen value", () => {
    const onChange = vi.fn();
    render(<SelectBox value="ja" options={options} onChange={onChange} aria-label="lang" />);
    const select = screen.getByLabelText("lang") as HTMLSelectElement;
    expect([...select.options].map((option) => option.textContent)).toEqual(["日本語", "English"]);
    fireEvent.change(select, { target: { value: "en" } });
    expect(onChange).toHaveBeenCalledWith("en");
  });

  it("is disabled when asked", () => {
    render(<SelectBox value="ja" options={options} onChange={vi.fn()} disabled aria-label="lang" />);
    expect((screen.getByLabelText("lang") as HTMLSelectElement).disabled).toBe(true);
  });
});

describe("RangeSlider", () => {
  it.each([
    [1, 1, 10, 0],
    [10, 1, 10, 100],
    [4, 0, 8, 50],
    [5, 5, 5, 0],
  ])("value %d of %d..%d fills %d %%", (value, min, max, percent) => {
    expect(sliderFillPercent(value, min, max)).toBe(percent);
  });

  it("reports every value it passes through as a number, and paints the fill point", () => {
    const onChange = vi.fn();
    render(<RangeSlider value={3} min={1} max={5} onChange={onChange} aria-label="seconds" />);
    const input = screen.getByLabelText("seconds") as HTMLInputElement;
    expect(input.style.getPropertyValue("--slider-fill")).toBe("50%");
    for (const value of ["4", "5", "2"]) fireEvent.change(input, { target: { value } });
    expect(onChange.mock.calls).toEqual([[4], [5], [2]]);
  });

  it("shows the label row only when a label is given", () => {
    const { container, rerender } = render(<RangeSlider value={1} min={1} max={10} onChange={vi.fn()} />);
    expect(container.querySelector(".range-slider__labels")).toBeNull();
    rerender(<RangeSlider value={1} min={1} max={10} onChange={vi.fn()} maxLabel="10" />);
    expect(container.querySelector(".range-slider__labels")?.textContent).toBe("10");
  });
});

describe("SegmentedControl", () => {
  const options = [
    { value: "online", label: "Online" },
    { value: "offline", label: "Offline" },
  ];

  it("reports the clicked option, also the selected one, and nothing while disabled", () => {
    const onChange = vi.fn();
    const view = render(<SegmentedControl value="online" options={options} onChange={onChange} />);
    fireEvent.click(screen.getByRole("radio", { name: "Online" }));
    fireEvent.click(screen.getByRole("radio", { name: "Offline" }));
    expect(onChange.mock.calls).toEqual([["online"], ["offline"]]);
    view.rerender(<SegmentedControl value="online" options={options} onChange={onChange} disabled />);
    fireEvent.click(screen.getByRole("radio", { name: "Offline" }));
    expect(onChange).toHaveBeenCalledTimes(2);
  });

  it("shows no highlight for a value that matches no option", () => {
    const { container } = render(<SegmentedControl value="other" options={options} onChange={vi.fn()} />);
    const highlight = container.querySelector<HTMLElement>(".segmented__highlight")!;
    expect([highlight.style.left, highlight.style.width]).toEqual(["0px", "0px"]);
    expect(screen.queryByRole("radio", { checked: true })).toBeNull();
  });
});

describe("TextInput and ActionButton", () => {
  it("TextInput hands attributes and its reference to the input", () => {
    const ref = createRef<HTMLInputElement>();
    render(<TextInput ref={ref} placeholder="Search..." maxLength={5} icon={<svg />} />);
    const input = screen.getByPlaceholderText("Search...");
    expect(ref.current).toBe(input);
    expect(input.getAttribute("maxlength")).toBe("5");
    expect(input.className).toContain("text-input__field--with-icon");
    expect(TextInput.displayName).toBe("TextInput");
  });

  it("ActionButton is secondary by default and adds the owner's classes to its own", () => {
    const onClick = vi.fn();
    render(
      <ActionButton className="extra" onClick={onClick} title="tip">
        Add
      </ActionButton>,
    );
    const button = screen.getByRole("button", { name: "Add" });
    expect(button.className.split(" ")).toEqual(["action-button", "action-button--secondary", "extra"]);
    expect(button.getAttribute("type")).toBe("button");
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledOnce();
  });
});
