// A map that counts the changes of which keys it holds, for readers that keep an answer drawn
// from its keys while the count stays.

export class CountedMap<K, V> extends Map<K, V> {
  #members = 0;

  /** Raised whenever a key joins or leaves; a value replaced under its key does not move it. */
  get members(): number {
    return this.#members;
  }

  override set(key: K, value: V): this {
    if (!this.has(key)) this.#members++;
    return super.set(key, value);
  }

  override delete(key: K): boolean {
    const held = super.delete(key);
    if (held) this.#members++;
    return held;
  }

  override clear(): void {
    if (this.size > 0) this.#members++;
    super.clear();
  }
}
