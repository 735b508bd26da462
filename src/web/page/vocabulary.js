// The server's words for what it stores and sends (GET /api/vocabulary), read once at each
// sign-in: the desktop shows the same. A stored word the vocabulary does not know is shown as
// it came.
import { request } from "./api.js";

const words = { outcomes: {}, amplifierAnswers: {}, weekdays: [], arrangements: [], actions: [] };
const phrases = { callers: [], reasons: [] };

export async function loadVocabulary() {
  const { data } = await request("GET", "/api/vocabulary");
  for (const name of Object.keys(words)) words[name] = data[name] ?? words[name];
  for (const name of Object.keys(phrases))
    phrases[name] = (data[name] ?? []).map(({ pattern, shown }) => ({ pattern: new RegExp(pattern, "u"), shown }));
}

// The first phrase whose pattern matches `text` whole, each %N its Nth capture in words; in
// one pass, so a capture holding "%2" stays as it is.
function inWords(text, list) {
  for (const { pattern, shown } of list) {
    const parts = pattern.exec(text);
    if (parts) return shown.replace(/%(\d)/g, (_, n) => inWords(parts[Number(n)] ?? "", list));
  }
  return text;
}

const known = (table, word) => (Object.hasOwn(table, word) ? table[word] : word);
export const outcome = (word) => known(words.outcomes, word);
export const amplifierAnswer = (word) => known(words.amplifierAnswers, word);
export const caller = (text) => inWords(text ?? "", phrases.callers);
export const reason = (text) => inWords(text ?? "", phrases.reasons);
// 日, 一 .. 六 by the API's day numbers, 0 = Sunday.
export const weekday = (day) => words.weekdays[day] ?? "";
export const arrangements = () => words.arrangements;
export const actionWords = () => words.actions;
