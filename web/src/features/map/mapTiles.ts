// Tile sources; hosts are settings so that the page's image policy and the tiles agree.
const env = import.meta.env;
const setting = (value: unknown, fallback: string) =>
  typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback;

export const LIGHT_TILES = {
  url: setting(env.VITE_MAP_TILE_URL, 'https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png'),
  subdomains: 'abc',
};
// The program's image policy admits one tile host, so without a dark source of its own the dark
// theme shows the light tiles, dimmed (map.css). A dark basemap such as
// https://{s}.basemaps.cartocdn.com/dark_all/{z}/{x}/{y}{r}.png needs its host in that policy.
const darkUrl = setting(env.VITE_MAP_DARK_TILE_URL, '');
export const DARK_TILES = {
  url: darkUrl || LIGHT_TILES.url,
  subdomains: darkUrl ? 'abcd' : LIGHT_TILES.subdomains,
  dimmed: darkUrl === '',
};
export const TILE_ATTRIBUTION =
  '© <a href="https://www.openstreetmap.org/copyright" target="_blank" rel="noopener noreferrer">OpenStreetMap</a>';

export const isDarkTheme = () => document.documentElement.classList.contains('dark');
