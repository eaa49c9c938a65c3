// Every control of every page, in Japanese and in English, has a name of its own: the accessible
// name Chromium computes (its accessibility tree, read through the DevTools protocol), never
// empty, never only a placeholder, never an internal key; row actions name their row; and the
// drag-and-drop announcements of the category list speak the interface language.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { useChromium } from "./support.mjs";

const texts = Object.fromEntries(
  ["ja", "en"].map((language) => [
    language,
    JSON.parse(readFileSync(new URL(`../../src/i18n/${language}.json`, import.meta.url), "utf8")),
  ]),
);

// The roles of what a user can operate: inputs, buttons, links and their kin.
const CONTROL_ROLES = new Set([
  "button", "link", "textbox", "searchbox", "checkbox", "switch", "radio", "combobox", "slider", "spinbutton",
  "menuitem", "tab", "listbox",
]);
// Keys of the code that must never be what a user hears.
const INTERNAL_KEYS = /\b(fileText|penTool|shoppingCart|category-\d+|DndDescribedBy|DndLiveRegion|\w+\.\w+\.\w+)\b/;
// The parts of a page that are rows of a list, and so whose buttons must say which row they act on.
const ROWS = ".rule-table__row, .history-row, .category-card, .model-row, .rule-table tbody tr, .chip";

function dictations(count) {
  return Array.from({ length: count }, (_, index) => ({
    id: `h${index + 1}`,
    originalText: `Dictation ${index + 1}`,
    translatedText: index === 0 ? "口述 1" : null,
    outputText: `Output ${index + 1}`,
    transcriptionLanguage: "en",
    outputLanguage: null,
    transcriptionMode: index % 2 ? "online" : "offline",
    transcriptionModel: "whisper-1",
    durationMs: 1500,
    createdAt: new Date(Date.UTC(2026, 2, 1, 0, index)).toISOString().replace(".000Z", "Z"),
  }));
}

const category = (id, name, sortOrder, extra = {}) => ({
  id,
  name,
  enabled: true,
  processPatterns: [],
  browserKeywords: [],
  formatPrompt: "",
  overrides: null,
  sortOrder,
  createdAt: "2026-01-01T00:00:00Z",
  ...extra,
});

const categories = [
  category("category-1", "Mail", 0, { processPatterns: ["thunderbird", "outlook"], formatPrompt: "Be polite\nSign off" }),
  category("category-2", "Chat", 1, { browserKeywords: ["slack"], overrides: { icon: "penTool" } }),
  category("category-3", "Notes", 2),
];

function core(language) {
  return {
    settings: {
      language,
      outputRulesEnabled: true,
      translationEnabled: true,
      translationMode: "offline",
      translationPrompts: JSON.stringify(["Keep names as they are", "Use plain words"]),
      transcriptionMode: "offline",
    },
    apiKeys: { openAi: true },
    downloadedModels: ["whisper-base"],
    ollama: { binaryInstalled: true, serverRunning: true, models: [] },
    dictionary: [
      { id: "d1", reading: "たんばりー", display: "Tamberly", createdAt: "2026-01-01T00:00:00Z" },
      { id: "d2", reading: "くらうど", display: "Cloud", createdAt: "2026-01-02T00:00:00Z" },
    ],
    rules: [
      { id: "r1", content: "Add punctuation", sortOrder: 1, createdAt: "2026-01-01T00:00:00Z" },
      { id: "r2", content: "Keep it short", sortOrder: 2, createdAt: "2026-01-02T00:00:00Z" },
    ],
    categories,
    history: dictations(25),
    runningProcesses: ["code", "slack", "thunderbird"],
    browserWindowTitles: ["Gmail - Inbox"],
    licenseText: "Licence",
  };
}

// What is wrong with the names of the controls on the page as it is now.
async function nameProblems(page, view) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send("Accessibility.getFullAXTree");
    const problems = [];
    for (const node of nodes) {
      const role = node.role?.value;
      if (node.ignored || !CONTROL_ROLES.has(role)) continue;
      const name = String(node.name?.value ?? "").trim();
      const source = node.name?.sources?.find((candidate) => candidate.value && !candidate.superseded);
      let fault = null;
      if (name === "") fault = "has no name";
      else if (source?.type === "placeholder") fault = `is named only by its placeholder "${name}"`;
      else if (INTERNAL_KEYS.test(name)) fault = `is named by an internal key "${name}"`;
      if (fault === null) continue;
      const { object } = await cdp.send("DOM.resolveNode", { backendNodeId: node.backendDOMNodeId });
      const { result } = await cdp.send("Runtime.callFunctionOn", {
        objectId: object.objectId,
        functionDeclaration: "function () { return this.outerHTML.slice(0, 200); }",
        returnByValue: true,
      });
      problems.push(`${view}: ${role} ${fault}: ${result.value}`);
    }
    const rowNames = await page.evaluate(
      (selector) =>
        [...document.querySelectorAll(selector)].flatMap((row) =>
          [...row.querySelectorAll("button")].map((button) => button.getAttribute("aria-label") ?? button.textContent.trim()),
        ),
      ROWS,
    );
    const repeated = rowNames.filter((name, index) => rowNames.indexOf(name) !== index);
    if (repeated.length > 0) problems.push(`${view}: row actions that do not say which row: ${[...new Set(repeated)].join(", ")}`);
    return problems;
  } finally {
    await cdp.detach();
  }
}

describe("accessible names in Chromium", () => {
  const chromium = useChromium();

  for (const language of ["ja", "en"]) {
    const t = (path) => path.split(".").reduce((table, part) => table[part], texts[language]);

    it(`names every control of every page in ${language}`, async () => {
      const { page, problems: pageProblems } = await chromium.open({ core: core(language) });
      const problems = [];
      const scan = async (view) => problems.push(...(await nameProblems(page, view)));
      const openTab = async (tab, heading) => {
        await page.locator(`[data-tab=${tab}]`).click();
        await page.getByRole("heading", { name: heading, exact: true }).waitFor();
      };

      await openTab("general", t("general.title"));
      await scan("general");
      await page.getByRole("button", { name: t("common.eula"), exact: true }).click();
      await page.getByRole("dialog").waitFor();
      await scan("document viewer");
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });

      await openTab("aiEngine", t("aiEngine.title"));
      await page.locator(".model-row").first().waitFor();
      await scan("AI models");

      await openTab("audio", t("audio.title"));
      await page.locator("[data-binding-id=ptt]").waitFor();
      await scan("audio input");
      // A hotkey button says which binding it sets, not only its keys.
      assert.deepEqual(
        await page.locator("[data-binding-id]").evaluateAll((buttons) => buttons.map((button) => button.getAttribute("aria-label"))),
        [`${t("audio.toggleHotkey")}: Ctrl + Shift + Space`, `${t("audio.pushToTalkHotkey")}: Ctrl + Shift + A`],
      );

      await openTab("translation", t("translation.title"));
      await page.getByText("Use plain words").waitFor();
      await scan("translation");

      await openTab("outputRules", t("outputRules.title"));
      await page.getByText("Keep it short").waitFor();
      await scan("text formatting");

      await openTab("appCategory", t("appCategory.title"));
      await page.locator(".category-card").first().waitFor();
      await page.getByRole("button", { name: t("outputRules.addCategory") }).click();
      await scan("per-app settings");
      await page.locator(".category-card").first().getByRole("button", { name: t("common.edit") }).click();
      await page.locator(".chip").first().waitFor();
      await page.locator(".advanced-toggle").click();
      await page.getByRole("button", { name: t("format.selectFromRunningBtn") }).click();
      await page.getByRole("button", { name: t("format.checkBrowsers") }).click();
      await page.locator(".picker").nth(1).waitFor();
      await page.locator(".chip__text").first().dblclick();
      await page.locator(".chip-editor").waitFor();
      await scan("category editor");
      await page.keyboard.press("Escape");

      await openTab("dictionary", t("dictionary.title"));
      await page.getByText("くらうど").waitFor();
      await scan("dictionary");
      await page.locator(".rule-table__row").first().locator("button").click();
      await page.getByRole("alertdialog").waitFor();
      await scan("confirmation dialog");
      await page.keyboard.press("Escape");
      await page.getByRole("alertdialog").waitFor({ state: "detached" });

      await openTab("history", t("history.title"));
      await page.getByText("Dictation 25").waitFor();
      await page.locator(".history-search__field").fill("Dictation");
      await page.getByTestId("history-search-clear").waitFor();
      await scan("history");

      assert.deepEqual(problems, []);
      assert.deepEqual(pageProblems, []);
      await page.close();
    });

    it(`names the controls of the read-only category editor and of the widget in ${language}`, async () => {
      // Text formatting is off, as it is by default.
      const opened = await chromium.open({ core: { ...core(language), settings: { language } } });
      await opened.page.locator("[data-tab=appCategory]").click();
      await opened.page.locator(".category-card").first().getByRole("button", { name: t("common.edit") }).click();
      await opened.page.getByText(t("appCategory.readOnlyNotice")).waitFor();
      const problems = await nameProblems(opened.page, "read-only category editor");
      await opened.page.close();

      const widget = await chromium.open({ hash: "#/widget", core: { settings: { language } } });
      await widget.page.waitForFunction((expected) => document.documentElement.lang === expected, language);
      await widget.emit("transcription-complete", "今日は晴れです");
      await widget.page.getByTestId("widget-result").waitFor();
      problems.push(...(await nameProblems(widget.page, "widget")));
      assert.equal(
        await widget.page.locator(".widget-copy").getAttribute("aria-label"),
        t("widget.copyResult"),
      );
      assert.deepEqual(problems, []);
      await widget.page.close();
    });

    it(`announces a keyboard pick-up and cancel of a category by its name and place in ${language}`, async () => {
      const { page } = await chromium.open({ core: core(language) });
      await page.locator("[data-tab=appCategory]").click();
      const grip = page.locator(".category-card").nth(1).locator(".category-card__grip");
      await grip.waitFor();
      assert.equal(await grip.getAttribute("aria-label"), t("appCategory.moveCategory").replace("{{name}}", "Chat"));
      assert.equal(await grip.getAttribute("aria-roledescription"), t("appCategory.dnd.roleDescription"));
      const instructions = await grip.evaluate((element) => document.getElementById(element.getAttribute("aria-describedby")).textContent);
      assert.equal(instructions, t("appCategory.dnd.instructions"));

      const announced = (template, values) =>
        Object.entries(values).reduce((text, [name, value]) => text.replace(`{{${name}}}`, value), t(template));
      const liveRegion = (expected) =>
        page.waitForFunction((text) => document.querySelector("[id^=DndLiveRegion]")?.textContent === text, expected);
      await grip.focus();
      await page.keyboard.press("Space");
      await liveRegion(announced("appCategory.dnd.pickedUp", { name: "Chat", current: 2, total: 3 }));
      await page.keyboard.press("Escape");
      await liveRegion(announced("appCategory.dnd.cancelled", { name: "Chat" }));
      await page.close();
    });
  }
});
