// The unsaved drafts of an open card (its title and description fields). Closing the card saves
// them first: a field that goes away with the card gives no blur that could, and a draft that
// cannot be saved keeps the card open.

/** A draft's save: true when it wrote, false when there was nothing to write; throws when refused. */
export type DraftSave = () => boolean;

export class Drafts {
  readonly #saves = new Map<string, DraftSave>();

  /** Holds the field's save until the returned function lets it go. */
  hold(name: string, save: DraftSave): () => void {
    this.#saves.set(name, save);
    return () => {
      if (this.#saves.get(name) === save) this.#saves.delete(name);
    };
  }

  /** Saves every held draft; the first refusal, or null when all went through. */
  saveAll(): { name: string; error: unknown } | null {
    for (const [name, save] of [...this.#saves]) {
      try {
        save();
      } catch (error) {
        return { name, error };
      }
    }
    return null;
  }

  get empty(): boolean {
    return this.#saves.size === 0;
  }
}
