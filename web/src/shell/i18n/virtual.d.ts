// The per-language tables the build makes of the dictionary (vite.texts.ts).
declare module 'virtual:texts/*' {
  const texts: Readonly<Record<string, string>>;
  export default texts;
}
