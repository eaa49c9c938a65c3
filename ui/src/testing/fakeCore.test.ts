// The fake core against the real core's registry and error texts: same commands, same argument
// keys, the same answers for the unknown, the incomplete and the not yet built.
import { describe, expect, inject, it, vi } from "vitest";
import { createFakeCore, fakeCoreCommands } from "./fakeCore";

const registry = inject("commandRegistry");

describe("fake core", () => {
  it("knows the core's commands with their argument keys, in the registry's order", () => {
    expect(registry).not.toBeNull();
    const expected = Object.fromEntries(
      registry!.commands.map((command) => [command.name, command.arguments.map((argument) => argument.key)]),
    );
    expect(fakeCoreCommands).toEqual(expected);
    expect(Object.keys(fakeCoreCommands)).toEqual(Object.keys(expected));
  });

  it.each([
    ["no_such_command", {}, "Command no_such_command not found"],
    ["update_setting", { key: "language" }, "invalid args `value` for command `update_setting`: command update_setting missing required key value"],
    ["update_setting", { key: "no_such_key", value: "1" }, "不正な設定キー: no_such_key"],
    ["get_model_status", {}, "この機能はまだ利用できません: get_model_status"],
    ["download_model", { modelId: "whisper-huge" }, "モデルのダウンロードに失敗しました: 不明なモデルID: whisper-huge"],
    ["delete_model", { modelId: "" }, "モデルのダウンロードに失敗しました: 不明なモデルID: "],
    ["delete_api_key", {}, "APIエラー: APIキーの削除に失敗: No matching entry found in secure storage"],
    ["ollama_pull_model", { modelName: "translategemma" }, "Ollamaサーバーエラー: Ollamaバイナリがインストールされていません"],
    ["add_format_category", { name: " ", processPatterns: [], browserKeywords: [], formatPrompt: "" }, "カテゴリ名を入力してください"],
    ["add_format_category", { name: "x".repeat(101), processPatterns: [], browserKeywords: [], formatPrompt: "" }, "カテゴリ名は100文字以内で入力してください"],
  ])("%s %j fails with the core's text", async (cmd, args, error) => {
    const core = createFakeCore();
    await expect(core.host.invoke(cmd, args)).rejects.toBe(error);
  });

  it("runs one model download at a time, announcing its end before the call answers", async () => {
    const core = createFakeCore({ downloadedModels: ["whisper-tiny"] });
    const events: string[] = [];
    for (const name of ["model-download-progress", "model-download-complete", "model-download-cancelled"]) {
      await core.host.listen(name, (event) => events.push(`${name} ${JSON.stringify(event.payload)}`));
    }
    await expect(core.host.invoke("download_model", { modelId: "whisper-tiny" })).resolves.toBeNull();
    const first = core.host.invoke("download_model", { modelId: "whisper-base" }).then(
      () => events.push("answered"),
      (error: unknown) => events.push(`failed ${String(error)}`),
    );
    const downloading = async () => {
      const listed = (await core.host.invoke("list_models")) as { id: string; isDownloading: boolean }[];
      expect(listed.filter((model) => model.isDownloading).map((model) => model.id)).toEqual(["whisper-base"]);
    };
    await vi.waitFor(downloading);
    await expect(core.host.invoke("download_model", { modelId: "whisper-small" })).rejects.toBe(
      "モデルのダウンロードに失敗しました: 別のモデルがダウンロード中です",
    );
    await core.host.invoke("cancel_model_download");
    await first;
    expect(events).toEqual([
      'model-download-cancelled "whisper-base"',
      "failed モデルのダウンロードに失敗しました: ダウンロードがキャンセルされました",
    ]);

    events.length = 0;
    const second = core.host.invoke("download_model", { modelId: "whisper-base" }).then(() => events.push("answered"));
    await vi.waitFor(downloading);
    core.completeDownload();
    await second;
    expect(events).toEqual([
      'model-download-progress {"modelId":"whisper-base","downloaded":142000000,"total":142000000,"percentage":100}',
      'model-download-complete "whisper-base"',
      "answered",
    ]);
  });

  it("stores a setting from its JSON text and reads it back typed", async () => {
    const core = createFakeCore();
    await core.host.invoke("update_setting", { key: "language", value: '"en"' });
    await core.host.invoke("update_setting", { key: "format_enabled", value: "true" });
    await core.host.invoke("update_setting", { key: "silence_threshold_sec", value: "7" });
    await core.host.invoke("update_setting", { key: "auto_submit_key", value: "null" });
    const settings = (await core.host.invoke("get_settings")) as Record<string, unknown>;
    expect(settings).toMatchObject({
      language: "en",
      outputRulesEnabled: true,
      silenceThresholdSec: 7,
      autoSubmitKey: null,
    });
  });

  it("answers on a later turn, and holds answers until released", async () => {
    const core = createFakeCore();
    const release = core.hold("get_app_version");
    const seen = vi.fn();
    void core.host.invoke("get_app_version").then(seen);
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(seen).not.toHaveBeenCalled();
    release();
    await vi.waitFor(() => expect(seen).toHaveBeenCalledWith("1.0.0"), { timeout: 10_000 });
  });

  it("delivers events with rising ids to current listeners, page events included", async () => {
    const core = createFakeCore();
    const seen: unknown[] = [];
    const unlisten = await core.host.listen("navigate-tab", (event) => seen.push(event));
    core.emit("navigate-tab", "history");
    await core.host.invoke("plugin:event|emit", { event: "navigate-tab", payload: "general" });
    await vi.waitFor(() => expect(seen).toHaveLength(2), { timeout: 10_000 });
    expect(seen).toEqual([
      { event: "navigate-tab", id: 1, payload: "history" },
      { event: "navigate-tab", id: 2, payload: "general" },
    ]);
    unlisten();
    core.emit("navigate-tab", "audio");
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(seen).toHaveLength(2);
  });
});
