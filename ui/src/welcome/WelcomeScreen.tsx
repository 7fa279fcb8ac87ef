// The first screen: sign in, create an account or reset the password, resend a
// confirmation e-mail, or explore the demo without an account.
import { useEffect, useId, useRef, useState, type FormEvent } from "react";

import { backend, isDesktop, type AuthState, type BackendError } from "../backend";
import {
  ACCOUNT_CREATED,
  FORM_TITLES,
  RESEND_COOLDOWN_S,
  RESET_SENT,
  SUBMIT_LABELS,
  confirmationResent,
  confirmationSent,
  firstFocus,
  readLastEmail,
  rememberLastEmail,
  resendLabel,
  secondsLeft,
  usesSavedLogin,
  type WelcomeForm,
} from "./welcome_rules";

interface Message {
  tone: "ok" | "bad";
  text: string;
}

export interface WelcomeScreenProps {
  auth: AuthState;
  onSignedIn: (auth: AuthState) => void;
  onExploreDemo: () => void;
}

const messageOf = (error: unknown, fallback: string) => (error as BackendError | undefined)?.message || fallback;

export function WelcomeScreen({ auth, onSignedIn, onExploreDemo }: WelcomeScreenProps) {
  const desktop = isDesktop();
  const enabled = desktop && auth.configured;
  const [form, setForm] = useState<WelcomeForm>("signIn");
  const [email, setEmail] = useState(() => readLastEmail(localStorage));
  const [password, setPassword] = useState("");
  const [savedEmail, setSavedEmail] = useState<string | null>(null);
  const [remember, setRemember] = useState(false);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const [resendEmail, setResendEmail] = useState<string | null>(null);
  const [cooldown, setCooldown] = useState(0);

  // A second Enter before the first request's state has rendered is refused here.
  const working = useRef(false);
  const shown = useRef(true);
  // The field takes input at once: an address typed before the saved login's answer stays.
  const emailTyped = useRef(false);
  const emailField = useRef<HTMLInputElement>(null);
  const passwordField = useRef<HTMLInputElement>(null);
  const demoButton = useRef<HTMLButtonElement>(null);
  const titleId = useId();

  useEffect(() => {
    shown.current = true;
    const where = firstFocus(enabled, emailField.current?.value ?? "");
    ({ email: emailField, password: passwordField, demo: demoButton })[where].current?.focus();
    return () => {
      shown.current = false;
    };
  }, [enabled]);

  useEffect(() => {
    if (!enabled) return;
    backend.savedLogin().then(
      (address) => {
        if (!shown.current || !address) return;
        setSavedEmail(address);
        if (emailTyped.current) return;
        setEmail(address);
        setRemember(true);
        if (document.activeElement === emailField.current) passwordField.current?.focus();
      },
      () => {},
    );
  }, [enabled]);

  const cooldownEnd = useRef(0);
  const startCooldown = () => {
    cooldownEnd.current = Date.now() + RESEND_COOLDOWN_S * 1000;
    setCooldown(RESEND_COOLDOWN_S);
  };
  const counting = cooldown > 0;
  useEffect(() => {
    if (!counting) return;
    const tick = setInterval(() => setCooldown(secondsLeft(cooldownEnd.current, Date.now())), 1000);
    return () => clearInterval(tick);
  }, [counting]);

  const useSaved = usesSavedLogin(form, savedEmail, email, password);

  // Runs one request with busy on; a reply after the screen has gone is dropped.
  const run = async (request: () => Promise<void>, onFailure: (error: unknown) => void) => {
    if (working.current) return;
    working.current = true;
    setBusy(true);
    try {
      await request();
    } catch (error) {
      if (shown.current) onFailure(error);
    } finally {
      working.current = false;
      if (shown.current) setBusy(false);
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!enabled || working.current) return;
    setMessage(null);
    setResendEmail(null);
    const trimmed = email.trim();
    void run(
      async () => {
        if (form === "signIn") {
          const next = await backend.signIn(email, password, remember);
          rememberLastEmail(localStorage, email);
          if (shown.current) onSignedIn(next);
        } else if (form === "signUp") {
          const reply = await backend.signUp(email, password);
          if (!shown.current) return;
          setPassword("");
          if (reply.confirmationRequired) {
            setResendEmail(trimmed);
            startCooldown();
            setMessage({ tone: "ok", text: confirmationSent(trimmed) });
          } else {
            setMessage({ tone: "ok", text: ACCOUNT_CREATED });
          }
          setForm("signIn");
        } else {
          await backend.requestPasswordReset(email);
          if (!shown.current) return;
          setMessage({ tone: "ok", text: RESET_SENT });
          setForm("signIn");
        }
      },
      (error) => {
        const code = (error as BackendError | undefined)?.code;
        if (code === "SAVED_LOGIN_INVALID") setSavedEmail(null);
        if (code === "EMAIL_NOT_CONFIRMED") setResendEmail(trimmed);
        setMessage({ tone: "bad", text: messageOf(error, "Something went wrong.") });
      },
    );
  };

  const resend = () => {
    if (resendEmail === null || cooldown > 0) return;
    const address = resendEmail;
    void run(
      async () => {
        await backend.resendConfirmation(address);
        if (!shown.current) return;
        startCooldown();
        setMessage({ tone: "ok", text: confirmationResent(address) });
      },
      (error) => setMessage({ tone: "bad", text: messageOf(error, "Couldn't resend the email.") }),
    );
  };

  return (
    <main className="welcome">
      <div className="welcome-card">
        <h1>Vellumtide</h1>
        <p className="muted">Arrange your iPhone's Home Screen on your PC, preview every change, then apply it over USB.</p>
        {!enabled && (
          <div className="callout warn" role="status">
            {desktop
              ? "Account sign-in isn't set up on this PC yet. You can explore the demo; connecting your iPhone requires signing in."
              : "Open this in the desktop app to sign in. The demo works here."}
          </div>
        )}
        <form aria-labelledby={titleId} onSubmit={submit}>
          <h2 id={titleId}>{FORM_TITLES[form]}</h2>
          <label>
            Email
            <input
              ref={emailField}
              className="input"
              type="email"
              name="email"
              autoComplete="email"
              required
              disabled={!enabled}
              value={email}
              onChange={(event) => {
                emailTyped.current = true;
                setEmail(event.target.value);
              }}
            />
          </label>
          {form !== "reset" && (
            <label>
              Password
              <input
                ref={passwordField}
                className="input"
                type="password"
                name="password"
                autoComplete={form === "signUp" ? "new-password" : "current-password"}
                required={!useSaved}
                minLength={form === "signUp" ? 8 : 1}
                placeholder={useSaved ? "Saved on this PC" : undefined}
                disabled={!enabled}
                value={password}
                onChange={(event) => setPassword(event.target.value)}
              />
            </label>
          )}
          {form === "signIn" && (
            <label className="check">
              <input
                type="checkbox"
                checked={remember}
                disabled={!enabled}
                onChange={(event) => setRemember(event.target.checked)}
              />
              Remember password on this PC
            </label>
          )}
          <button className="btn primary" type="submit" disabled={busy || !enabled}>
            {busy ? "Please wait…" : SUBMIT_LABELS[form]}
          </button>
        </form>
        {message && (
          <div className={`callout ${message.tone}`} role="status">
            {message.text}
          </div>
        )}
        {resendEmail !== null && (
          <button className="link" type="button" disabled={cooldown > 0 || busy} onClick={resend}>
            {resendLabel(cooldown)}
          </button>
        )}
        <div className="welcome-links">
          {form === "signIn" ? (
            <>
              <button className="link" type="button" onClick={() => setForm("signUp")}>
                Create an account
              </button>
              <button className="link" type="button" onClick={() => setForm("reset")}>
                Forgot password?
              </button>
            </>
          ) : (
            <button className="link" type="button" onClick={() => setForm("signIn")}>
              Back to sign in
            </button>
          )}
        </div>
        <div className="divider">or</div>
        <button ref={demoButton} className="btn full" type="button" onClick={onExploreDemo}>
          Explore the demo
        </button>
      </div>
    </main>
  );
}
