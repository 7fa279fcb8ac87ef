// A count with its word, in the singular for exactly one: "1 app", "2 apps".
export function counted(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? "" : "s"}`;
}
