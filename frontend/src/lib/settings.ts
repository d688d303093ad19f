// Addresses the add-account dialog opens in the system browser.

/** Help on copying the login cookie out of a browser session on the platform. */
export const COOKIE_HELP_URL = 'https://quorvane.github.io/help/cookie.html';

/** Video walk-through of adding an account. */
export const VIDEO_TUTORIAL_URL = 'https://quorvane.github.io/help/video.html';
