// The format keys of the source editor, by the code editor's key names (the block editor's table).

export const SOURCE_FORMAT_KEYS: Readonly<Record<string, string>> = {
  'Mod-b': 'bold',
  'Mod-i': 'italic',
  'Mod-e': 'inlineCode',
  'Mod-u': 'underline',
  'Mod-\\': 'clear',
  'Mod-Shift-s': 'strike',
  'Mod-Shift-h': 'highlight',
  'Mod-Shift-.': 'superscript',
  'Mod-Shift-,': 'subscript',
};
