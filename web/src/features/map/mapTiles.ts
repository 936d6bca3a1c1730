// Tile sources; hosts are settings so that the page's image policy and the tiles agree.
const env = import.meta.env;
const setting = (value: unknown, fallback: string) =>
  typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback;

export const LIGHT_TILES = {
  url: setting(env.VITE_MAP_TILE_URL, 'https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png'),
  subdomains: 'abc',
};
// {r} is the retina suffix, filled in by the tile layer.
export const DARK_TILES = {
  url: setting(env.VITE_MAP_DARK_TILE_URL, 'https://{s}.basemaps.cartocdn.com/dark_all/{z}/{x}/{y}{r}.png'),
  subdomains: 'abcd',
};
export const TILE_ATTRIBUTION =
  '© <a href="https://www.openstreetmap.org/copyright" target="_blank" rel="noopener noreferrer">OpenStreetMap</a>';

export const isDarkTheme = () => document.documentElement.classList.contains('dark');
