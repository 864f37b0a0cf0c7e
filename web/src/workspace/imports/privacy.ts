// Whether a text names a place on this device, which a cloud project must not receive.

const LOCAL =
  /file:|(?:^|[^A-Za-z])[A-Za-z]:[\\/]|(?:^|[\s([{<"'`=])(?:\\\\|\/\/)[^\s\\/]|(?:^|[\s([{<"'`=])(?:\/|\\|\.\.?[\\/]|~[\\/])/i;

function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text.replace(/%([0-9a-f]{2})/gi, (_, hex: string) => String.fromCharCode(parseInt(hex, 16)));
  }
}

export function hasLocalPath(text: string): boolean {
  return LOCAL.test(text) || (text.includes('%') && LOCAL.test(decoded(text)));
}
