// The document viewer shows outside text: Markdown renders no raw HTML, and a link opens only a
// web or mail address, through the core, never by navigating the page.
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { renderWithCore } from "../testing/render";
import { DocumentViewerDialog, documentParts } from "./DocumentViewerDialog";

function renderViewer(content: string, format: "markdown" | "plain" = "markdown") {
  const onClose = vi.fn();
  const view = renderWithCore(
    <DocumentViewerDialog open title="Notices" content={content} format={format} onClose={onClose} />,
  );
  return { ...view, onClose };
}

describe("DocumentViewerDialog", () => {
  it("renders no raw HTML from Markdown", () => {
    const { container } = renderViewer(
      '# Notices\n\n<script>window.__ran = true</script>\n\n<img src="x" onerror="window.__ran = true">\n\n' +
        'Some <b>bold</b> and <a href="https://example.com">a tag</a>.\n\n<iframe src="https://example.com"></iframe>',
    );
    expect(screen.getByRole("heading", { name: "Notices", level: 1 })).toBeTruthy();
    for (const tag of ["script", "img", "b", "a", "iframe"]) expect(container.querySelector(`.document-viewer__body ${tag}`)).toBeNull();
    expect((window as unknown as { __ran?: boolean }).__ran).toBeUndefined();
  });

  it.each([
    ["https://example.com/licence", true],
    ["http://example.com", true],
    ["mailto:legal@example.com", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["tel:+81000000", false],
    ["data:text/html,hi", false],
    ["licence.txt", false],
    ["#section", false],
  ])("a link to %s opens in the browser: %s", async (address, opens) => {
    const { core, onClose } = renderViewer(`See [the text](${address}).`);
    fireEvent.click(screen.getByRole("button", { name: "the text" }));
    if (opens) {
      await waitFor(() => expect(core.state.openedUrls).toEqual([address]));
      expect(core.callsOf("plugin:opener|open_url")[0].args).toMatchObject({ url: address });
    } else {
      await new Promise((resolve) => setTimeout(resolve, 20));
      expect(core.callsOf("plugin:opener|open_url")).toEqual([]);
    }
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each([
    ["no block", "# A\n\ntext", [{ kind: "markdown", text: "# A\n\ntext" }]],
    [
      "a block between Markdown",
      "# A\n```text\n# not a heading\n\n<b>x</b>\n```\nafter",
      [
        { kind: "markdown", text: "# A" },
        { kind: "fenced", language: "text", text: "# not a heading\n\n<b>x</b>" },
        { kind: "markdown", text: "after" },
      ],
    ],
    [
      "a longer fence holds a shorter one, tildes hold backticks",
      "````text\n```\ninner\n```\n````\n~~~\n```\n~~~",
      [
        { kind: "fenced", language: "text", text: "```\ninner\n```" },
        { kind: "fenced", language: "", text: "```" },
      ],
    ],
    ["a block left open runs to the end", "intro\n```\nrest\nof it", [
      { kind: "markdown", text: "intro" },
      { kind: "fenced", language: "", text: "rest\nof it" },
    ]],
    ["inline code and an indented fence stay Markdown", "```a` b```\n  ```\n  x\n  ```", [
      { kind: "markdown", text: "```a` b```\n  ```\n  x\n  ```" },
    ]],
  ])("cuts the document at its top-level fenced blocks: %s", (_name, content, parts) => {
    expect(documentParts(content)).toEqual(parts);
  });

  it("shows a fenced block's text as it is, and the Markdown around it rendered", () => {
    const { container } = renderViewer(
      "# Notices\n\n### A package\n\n```text\n# Copyright\n<script>window.__ran = true</script>\n[x](https://a.b)\n```\n\n" +
        "See [the text](https://example.com).",
    );
    expect(screen.getByRole("heading", { name: "A package", level: 3 })).toBeTruthy();
    const code = container.querySelector(".document-viewer__markdown pre code");
    expect(code?.textContent).toBe("# Copyright\n<script>window.__ran = true</script>\n[x](https://a.b)");
    expect(code?.className).toBe("language-text");
    expect(screen.queryByRole("heading", { name: "Copyright" })).toBeNull();
    expect(container.querySelector(".document-viewer__body script")).toBeNull();
    expect(screen.getAllByRole("button", { name: "the text" })).toHaveLength(1);
    expect(screen.queryByRole("button", { name: "x" })).toBeNull();
  });

  it("keeps plain text as it is, markup included", () => {
    const { container } = renderViewer("Line one\n  <b>two</b> [x](https://a.b)", "plain");
    const pre = container.querySelector("pre");
    expect(pre?.textContent).toBe("Line one\n  <b>two</b> [x](https://a.b)");
    expect(container.querySelector(".document-viewer__body button")).toBeNull();
    expect(screen.getByText("Terms and conditions for using this software")).toBeTruthy();
  });

  it("closes on Escape, the backdrop, the cross and Close, but not on a click inside", () => {
    const { onClose, container } = renderViewer("text");
    fireEvent.click(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(container.querySelector(".document-viewer")!);
    for (const button of screen.getAllByRole("button", { name: "Close" })) fireEvent.click(button);
    expect(onClose).toHaveBeenCalledTimes(4);
  });
});
