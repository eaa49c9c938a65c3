// Settings of the interface fixed when it is built (set through the environment of `npm run build`).

// The privacy-policy web page that the General page's footer opens in the browser.
export const privacyPolicyUrl: string = import.meta.env.VITE_PRIVACY_POLICY_URL || "https://tamberly.app/privacy";
