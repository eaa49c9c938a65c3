// A history text with the occurrences of the search query marked.

export interface TextPiece {
  text: string;
  marked: boolean;
}

// Splits `text` around every occurrence of `query`, ignoring case. The query counts literally
// (no pattern characters) and untrimmed; a query of white space only marks nothing.
export function highlightPieces(text: string, query: string): TextPiece[] {
  if (query.trim() === "") return [{ text, marked: false }];
  const literal = query.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const needle = query.toLowerCase();
  return text
    .split(new RegExp(`(${literal})`, "i"))
    .filter((piece) => piece !== "")
    .map((piece) => ({ text: piece, marked: piece.toLowerCase() === needle }));
}

export function HighlightedText({ text, query }: { text: string; query: string }) {
  return (
    <>
      {highlightPieces(text, query).map((piece, index) =>
        piece.marked ? (
          <mark key={index} className="history-mark">
            {piece.text}
          </mark>
        ) : (
          piece.text
        ),
      )}
    </>
  );
}
