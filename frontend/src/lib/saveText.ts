import { shellSaveFileAs } from './bridge';
import { downloadText } from './claimHistory';

/**
 * How handing a text over for saving ended. Only `saved` means a file is known
 * to exist: the shell wrote it and named it. A browser download is out of the
 * page's sight (in the window it writes nothing at all), so it is never told
 * as a saved file.
 */
export type SaveOutcome = { kind: 'saved'; fileName: string } | { kind: 'cancelled' } | { kind: 'downloaded' };

/**
 * Saves through the shell's dialog when it has one, else hands the text to the
 * browser as a download. A write the shell could not do rejects with its text.
 */
export async function saveText(suggestedName: string, text: string, type: string): Promise<SaveOutcome> {
  const saveAs = shellSaveFileAs();
  if (!saveAs) {
    downloadText(suggestedName, text, type);
    return { kind: 'downloaded' };
  }
  const fileName = await saveAs(suggestedName, text);
  return fileName === null ? { kind: 'cancelled' } : { kind: 'saved', fileName };
}
