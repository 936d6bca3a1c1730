// What changed in each release; a release without notes shows the fallback line.

export const RELEASE_NOTES: Readonly<Record<string, readonly string[]>> = {
  '1.2.15': [
    'Listings load faster on large brokerages.',
    'Photos keep their order when posting.',
    'Clearer messages when the extension is not connected.',
    'Dark mode covers every dialog.',
    'Fixed a crash when a CSV had empty rows.',
  ],
  '1.2.23': [
    'Scheduled posts run while the app sits in the tray.',
    'Posting history lists what can be retried.',
    'The map remembers its filters.',
    'Faster search in the command palette.',
    'Renewals skip listings that were already renewed today.',
    'Smaller memory use during long sessions.',
  ],
  '1.2.26': [
    'Fixed sign-in after a password reset.',
    'Price updates reach the marketplace on the first try.',
    'Better wording of AI descriptions for land listings.',
  ],
  '1.2.35': [
    'On-device AI writes descriptions without the internet.',
    'Style Lab learns from your past listings.',
    'Open-house invitations in several languages.',
    'A posting banner shows progress on every screen.',
    'Cancel a posting run at any time.',
    'Desktop notification when a run ends.',
    'Fixed duplicate posts after a lost connection.',
  ],
  '1.2.42': [
    'Buyer conversations are sorted by urgency.',
    'Smart replies for common buyer questions.',
    'Cross-brokerage permissions keep their evidence files.',
    'The onboarding checklist notices each step by itself.',
    'Marketplace sync shows what changed.',
    'Failed work can be retried from Settings.',
    'The health indicator explains what is wrong.',
    'Updates install in the background.',
    'Many small fixes and speed-ups.',
  ],
};

export const FALLBACK_NOTE = 'Stability + reliability fixes under the hood.';

export function notesFor(version: string): readonly string[] {
  return RELEASE_NOTES[version] ?? [FALLBACK_NOTE];
}
