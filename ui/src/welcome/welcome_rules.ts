// The welcome screen's rules that need no screen: when a saved login stands in for the
// password, the resend link's text, where the focus starts, and the last e-mail address.
import { STORAGE_KEYS } from "../backend";

export type WelcomeForm = "signIn" | "signUp" | "reset";

export const RESEND_COOLDOWN_S = 60;

// The password may stay empty: the backend signs in with the login saved for this address.
export function usesSavedLogin(form: WelcomeForm, savedEmail: string | null, email: string, password: string): boolean {
  return (
    form === "signIn" &&
    savedEmail !== null &&
    savedEmail.toLowerCase() === email.trim().toLowerCase() &&
    password === ""
  );
}

// Whole seconds until the resend is allowed again, counted from when the cooldown ends, so
// late or throttled timers never stretch it.
export function secondsLeft(endsAt: number, now: number): number {
  return Math.max(0, Math.ceil((endsAt - now) / 1000));
}

export function resendLabel(cooldown: number): string {
  return cooldown > 0 ? `Resend the email in ${cooldown}s` : "Resend the email";
}

export type FirstFocus = "email" | "password" | "demo";

export function firstFocus(enabled: boolean, email: string): FirstFocus {
  if (!enabled) return "demo";
  return email === "" ? "email" : "password";
}

export function readLastEmail(storage: Storage): string {
  try {
    return storage.getItem(STORAGE_KEYS.lastEmail) ?? "";
  } catch {
    return "";
  }
}

export function rememberLastEmail(storage: Storage, email: string): void {
  try {
    storage.setItem(STORAGE_KEYS.lastEmail, email.trim());
  } catch {
    // A page without storage simply starts with an empty field next time.
  }
}

export const FORM_TITLES: Record<WelcomeForm, string> = {
  signIn: "Sign in",
  signUp: "Create your account",
  reset: "Reset your password",
};

export const SUBMIT_LABELS: Record<WelcomeForm, string> = {
  signIn: "Sign in",
  signUp: "Create account",
  reset: "Send reset email",
};

export const confirmationSent = (email: string) =>
  `We sent a confirmation link to ${email}. Click it, then sign in here. Check your spam folder if you don't see it.`;
export const confirmationResent = (email: string) =>
  `We sent a new confirmation link to ${email}. Check your spam folder too.`;
export const ACCOUNT_CREATED = "Account created. Sign in to continue.";
export const RESET_SENT = "If that address has an account, a reset email is on its way.";
