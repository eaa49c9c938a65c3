import { describe, expect, it } from "vitest";
import { gpuText, modelSizeText, recommendedOfflineModel } from "./modelTables";

describe("AI model page texts", () => {
  it.each([
    [1500, "~1.5 GB"],
    [1000, "~1.0 GB"],
    [999, "~999 MB"],
    [75, "~75 MB"],
  ])("shows %i MB as %s", (sizeMb, text) => {
    expect(modelSizeText(sizeMb)).toBe(text);
  });

  it.each([
    [{ available: true, name: "RTX 4070", vramMb: 12282 }, "GPU: RTX 4070 (12282 MB)"],
    [{ available: true, name: null, vramMb: 0 }, "GPU: Available"],
    [{ available: true, name: "Intel Arc", vramMb: null }, "GPU: Intel Arc"],
    [{ available: false, name: "ignored", vramMb: 8000 }, null],
    [null, null],
  ])("names the GPU %j as %s", (gpu, text) => {
    expect(gpuText(gpu)).toBe(text);
  });

  it.each([
    ["ja", "kotoba-whisper-v2"],
    ["en", "whisper-large-v3-turbo"],
    ["zh", "whisper-large-v3-turbo"],
  ])("recommends for %s the model %s", (language, model) => {
    expect(recommendedOfflineModel(language)).toBe(model);
  });
});
