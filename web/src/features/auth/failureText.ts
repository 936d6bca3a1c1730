/** The rejection text when it is a text, else the error's message, else the screen's own text. */
export function failureText(error: unknown, fallback: string): string {
  if (typeof error === 'string' && error !== '') return error;
  if (error instanceof Error && error.message) return error.message;
  return fallback;
}
