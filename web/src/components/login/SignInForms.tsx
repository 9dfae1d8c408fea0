// The sign-in side of the signed-out screen: sign in, second factor, forgotten password and the
// password reset. Each form keeps its own fields; the container hands in the actions.

import { useState, type ReactNode } from 'react';
import { translate } from '../../i18n/translate';
import { useFormAction } from '../use_form_action';
import { EmailCodeField, Field, FormMessage, PasswordInput } from './Field';
import { kAppCodeMax, kCodeDigits, kPasswordLength, kRecoveryCodeMax } from './fields';

export interface LoginFormProps {
  /** Shows "Şifremi unuttum" (the service offers password resets). */
  passwordReset: boolean;
  notice: string | null;
  onLogin(identifier: string, password: string): Promise<void>;
  onForgot(): void;
  onSignup(): void;
  /** The server address block under the form. */
  footer?: ReactNode;
}

export function LoginForm(props: LoginFormProps) {
  const [identifier, setIdentifier] = useState('');
  const [password, setPassword] = useState('');
  const form = useFormAction();
  return (
    <form
      className="auth-card"
      aria-label={translate('Giriş yap')}
      onSubmit={form.submit(() => props.onLogin(identifier.trim(), password))}
    >
      <h1>{translate('Giriş yap')}</h1>
      <p className="lead">{translate('Hesabınla devam et.')}</p>
      <Field
        label={translate('E-posta ya da kullanıcı adı')}
        name="identifier"
        autoComplete="username"
        value={identifier}
        onValue={setIdentifier}
        required
        autoFocus
      />
      <PasswordInput
        label={translate('Şifre')}
        name="password"
        autoComplete="current-password"
        value={password}
        onValue={setPassword}
        required
      />
      {props.passwordReset && (
        <div className="row">
          <span />
          <button type="button" className="link" onClick={props.onForgot}>
            {translate('Şifremi unuttum')}
          </button>
        </div>
      )}
      <FormMessage error={form.error} notice={props.notice} />
      <button className="btn btn-primary" type="submit" disabled={form.busy}>
        {form.busy ? translate('Giriş yapılıyor…') : translate('Giriş yap')}
      </button>
      <p className="alt">
        {translate('Hesabın yok mu?')}{' '}
        <button type="button" className="link" onClick={props.onSignup}>
          {translate('Kayıt ol')}
        </button>
      </p>
      {props.footer}
    </form>
  );
}

export type TwoFactorProof = { code: string } | { recoveryCode: string };

export interface TwoFactorFormProps {
  onComplete(proof: TwoFactorProof): Promise<void>;
  onBack(): void;
}

export function TwoFactorForm(props: TwoFactorFormProps) {
  const [recovery, setRecovery] = useState(false);
  const [text, setText] = useState('');
  const form = useFormAction();
  const proof: TwoFactorProof = recovery ? { recoveryCode: text } : { code: text };
  return (
    <form
      className="auth-card"
      aria-label={translate('Doğrulama kodu')}
      onSubmit={form.submit(() => props.onComplete(proof))}
    >
      <h1>{translate('Doğrulama kodu')}</h1>
      <p className="lead">
        {recovery
          ? translate('Kurtarma kodlarından birini gir.')
          : translate('Doğrulama uygulamandaki 6 haneli kodu gir.')}
      </p>
      {recovery ? (
        <Field
          key="recovery"
          label={translate('Kurtarma kodu')}
          name="recoveryCode"
          inputClass="mono"
          autoComplete="off"
          maxLength={kRecoveryCodeMax}
          value={text}
          onValue={setText}
          required
          autoFocus
        />
      ) : (
        <Field
          key="code"
          label={translate('Kod')}
          name="code"
          inputMode="numeric"
          autoComplete="one-time-code"
          maxLength={kAppCodeMax}
          value={text}
          onValue={setText}
          required
          autoFocus
        />
      )}
      <FormMessage error={form.error} />
      <button className="btn btn-primary" type="submit" disabled={form.busy}>
        {translate('Doğrula')}
      </button>
      <div className="row">
        <button
          type="button"
          className="link"
          onClick={() => {
            setRecovery((r) => !r);
            setText('');
          }}
        >
          {recovery ? translate('Uygulama kodu kullan') : translate('Kurtarma kodu kullan')}
        </button>
        <button type="button" className="link" onClick={props.onBack}>
          {translate('Girişe dön')}
        </button>
      </div>
    </form>
  );
}

export interface ForgotPasswordFormProps {
  onSend(email: string): Promise<void>;
  onBack(): void;
}

export function ForgotPasswordForm(props: ForgotPasswordFormProps) {
  const [email, setEmail] = useState('');
  const form = useFormAction();
  return (
    <form
      className="auth-card"
      aria-label={translate('Şifremi unuttum')}
      onSubmit={form.submit(() => props.onSend(email.trim()))}
    >
      <h1>{translate('Şifremi unuttum')}</h1>
      <p className="lead">{translate('Hesabının e-posta adresine bir kod gönderelim.')}</p>
      <Field
        label={translate('E-posta')}
        name="email"
        type="email"
        autoComplete="email"
        value={email}
        onValue={setEmail}
        required
        autoFocus
      />
      <FormMessage error={form.error} />
      <button className="btn btn-primary" type="submit" disabled={form.busy}>
        {form.busy ? translate('Gönderiliyor…') : translate('Kod gönder')}
      </button>
      <p className="alt">
        <button type="button" className="link" onClick={props.onBack}>
          {translate('Girişe dön')}
        </button>
      </p>
    </form>
  );
}

export interface ResetPasswordFormProps {
  email: string;
  onReset(code: string, password: string): Promise<void>;
  onNewCode(): void;
}

export function ResetPasswordForm(props: ResetPasswordFormProps) {
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const form = useFormAction();
  return (
    <form
      className="auth-card"
      aria-label={translate('Yeni şifreni belirle')}
      onSubmit={form.submit(() => props.onReset(code, password))}
    >
      <h1>{translate('Yeni şifreni belirle')}</h1>
      <p className="lead">
        {translate('{email} bir hesaba aitse 6 haneli bir kod gönderdik.', { email: props.email })}
      </p>
      <EmailCodeField value={code} onValue={setCode} />
      <PasswordInput
        label={translate('Yeni şifre')}
        name="newPassword"
        autoComplete="new-password"
        minLength={kPasswordLength.min}
        maxLength={kPasswordLength.max}
        value={password}
        onValue={setPassword}
        required
      />
      <FormMessage error={form.error} />
      <button className="btn btn-primary" type="submit" disabled={form.busy || code.length !== kCodeDigits}>
        {form.busy ? translate('Kaydediliyor…') : translate('Şifreyi değiştir')}
      </button>
      <p className="alt">
        <button type="button" className="link" onClick={props.onNewCode}>
          {translate('Yeni kod iste')}
        </button>
      </p>
    </form>
  );
}
