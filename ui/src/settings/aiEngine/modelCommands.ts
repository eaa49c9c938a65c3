// The AI model page's own command wrappers and event subscriptions: offline models, the GPU, the
// API keys' removal, and the local AI engine (called by name, its failures arrive as rejections
// carrying the core's error text).
import { commands, type CommandResult } from "../../bindings/commands";
import { invokeCommand, subscribeEvent } from "../../bindings/host";
import type { GpuInfo, ModelInfo, OllamaStatus } from "../../bindings/types";

export interface ModelDownloadProgress {
  modelId: string;
  downloaded: number;
  total: number;
  percentage: number;
}

export type OllamaPhase = "starting" | "binary" | "extracting" | "model" | "complete";

export interface OllamaProgress {
  phase: OllamaPhase | (string & {});
  downloaded: number;
  total: number;
  percentage: number;
}

function unwrap<T>(outcome: CommandResult<T>): T {
  if (outcome.status === "error") throw new Error(String(outcome.error));
  return outcome.data;
}

export async function fetchModels(): Promise<ModelInfo[]> {
  return unwrap(await commands.listModels());
}

export async function requestModelDownload(modelId: string): Promise<void> {
  unwrap(await commands.downloadModel(modelId));
}

export async function requestDownloadCancel(): Promise<void> {
  unwrap(await commands.cancelModelDownload());
}

export async function removeModel(modelId: string): Promise<void> {
  unwrap(await commands.deleteModel(modelId));
}

export async function fetchGpuInfo(): Promise<GpuInfo> {
  return unwrap(await commands.detectGpu());
}

export async function removeApiKey(): Promise<void> {
  unwrap(await commands.deleteApiKey());
}

export async function removeGeminiApiKey(): Promise<void> {
  unwrap(await commands.deleteGeminiApiKey());
}

type Unsubscribe = () => void;

function onPayload<T>(event: string, handler: (payload: T) => void): Promise<Unsubscribe> {
  return subscribeEvent<T>(event, (message) => handler(message.payload));
}

export const onModelDownloadProgress = (handler: (progress: ModelDownloadProgress) => void) =>
  onPayload("model-download-progress", handler);
export const onModelDownloadComplete = (handler: (modelId: string) => void) =>
  onPayload("model-download-complete", handler);
export const onModelDownloadCancelled = (handler: (modelId: string) => void) =>
  onPayload("model-download-cancelled", handler);
export const onModelDeleted = (handler: (modelId: string) => void) => onPayload("model-deleted", handler);
export const onOllamaProgress = (handler: (progress: OllamaProgress) => void) => onPayload("ollama-progress", handler);

export const ollamaGetStatus = () => invokeCommand<OllamaStatus>("ollama_get_status");
export const ollamaDownloadBinary = () => invokeCommand<null>("ollama_download_binary");
export const ollamaPullModel = (modelName: string) => invokeCommand<null>("ollama_pull_model", { modelName });
export const ollamaCancelOperation = () => invokeCommand<null>("ollama_cancel_operation");

// Subscribes to each event in the given order and returns the release of all of them. A release
// that comes before a subscription has completed ends that subscription as soon as it does.
export function subscribeAll(subscriptions: (() => Promise<Unsubscribe>)[]): Unsubscribe {
  let released = false;
  const handles: Unsubscribe[] = [];
  for (const subscribe of subscriptions) {
    subscribe().then(
      (unsubscribe) => (released ? unsubscribe() : handles.push(unsubscribe)),
      () => undefined,
    );
  }
  return () => {
    released = true;
    for (const unsubscribe of handles.splice(0)) unsubscribe();
  };
}
