// The sign-up side of the signed-out screen: the account form with its invite code, and the
// e-mail check that follows it when the service asks for one.

import { useState, type ReactNode } from 'react';
import { translate } from '../../i18n/translate';
import { failureText, useFormAction } from '../use_form_action';
import { EmailCodeField, Field, FormMessage, PasswordInput } from './Field';
import { kCodeDigits, kPasswordLength, kUsernameLength } from './fields';

export interface SignupFields {
  email: string;
  username: string;
  password: string;
  /** Trimmed; empty when none was typed. */
  accessCode: string;
}

export interface SignupFormProps {
  accessCodeRequired: boolean;
  /** The invite code is lifted: the container looks it up as it is typed. */
  accessCode: string;
  onAccessCode(code: string): void;
  /** The server the invite code belongs to, once recognised. */
  inviteServer: string | null;
  onSignup(fields: SignupFields): Promise<void>;
  onLogin(): void;
  footer?: ReactNode;
}

export function SignupForm(props: SignupFormProps) {
  const [email, setEmail] = useState('');
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const form = useFormAction();
  const known = props.inviteServer !== null;
  const submit = () =>
    props.onSignup({ email: email.trim(), username: username.trim(), password, accessCode: props.accessCode.trim() });
  return (
    <form className="auth-card" aria-label={translate('Hesap oluştur')} onSubmit={form.submit(submit)}>
      <h1>{translate('Hesap oluştur')}</h1>
      <p className="lead">{translate('Bir dakikadan kısa sürer.')}</p>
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
      <Field
        label={translate('Kullanıcı adı')}
        name="username"
        autoComplete="username"
        minLength={kUsernameLength.min}
        maxLength={kUsernameLength.max}
        value={username}
        onValue={setUsername}
        hint={translate('Kanallarda bu isimle görünürsün.')}
        required
      />
      <PasswordInput
        label={translate('Şifre')}
        name="password"
        autoComplete="new-password"
        minLength={kPasswordLength.min}
        maxLength={kPasswordLength.max}
        value={password}
        onValue={setPassword}
        hint={translate('En az 8 karakter. Uzun bir cümle en iyisidir.')}
        required
      />
      <Field
        label={props.accessCodeRequired ? translate('Davet kodu') : translate('Davet kodu (varsa)')}
        name="accessCode"
        autoComplete="off"
        spellCheck={false}
        inputClass={known ? 'mono invite-known' : 'mono'}
        value={props.accessCode}
        onValue={props.onAccessCode}
        required={props.accessCodeRequired}
        hint={
          known
            ? translate('{server} sunucusuna davet · hesap açılınca katılırsın', { server: props.inviteServer ?? '' })
            : translate('Davet eden arkadaşından kodu ya da linki iste.')
        }
      />
      <FormMessage error={form.error} />
      <button className="btn btn-primary" type="submit" disabled={form.busy}>
        {form.busy
          ? translate('Hesap oluşturuluyor…')
          : known
            ? translate('Hesap aç ve katıl')
            : translate('Hesap oluştur')}
      </button>
      <p className="alt">
        {translate('Zaten hesabın var mı?')}{' '}
        <button type="button" className="link" onClick={props.onLogin}>
          {translate('Giriş yap')}
        </button>
      </p>
      {props.footer}
    </form>
  );
}

export interface VerifyEmailFormProps {
  email: string;
  onVerify(code: string): Promise<void>;
  onResend(): Promise<void>;
  onBack(): void;
}

export function VerifyEmailForm(props: VerifyEmailFormProps) {
  const [code, setCode] = useState('');
  const form = useFormAction();
  // The resend result stands in the place of the form's error line.
  const [resend, setResend] = useState<{ ok: boolean; text: string } | null>(null);
  const resendCode = async () => {
    setResend(null);
    try {
      await props.onResend();
      setResend({ ok: true, text: translate('Yeni kod gönderildi.') });
    } catch (failure) {
      setResend({ ok: false, text: failureText(failure) });
    }
  };
  return (
    <form
      className="auth-card"
      aria-label={translate('E-postanı doğrula')}
      onSubmit={form.submit(async () => {
        setResend(null);
        await props.onVerify(code);
      })}
    >
      <h1>{translate('E-postanı doğrula')}</h1>
      <p className="lead">{translate('{email} adresine 6 haneli bir kod gönderdik.', { email: props.email })}</p>
      <EmailCodeField value={code} onValue={setCode} hint={translate('E-posta gelmediyse spam klasörüne de bak.')} />
      {resend ? (
        <FormMessage error={resend.ok ? null : resend.text} notice={resend.ok ? resend.text : null} />
      ) : (
        <FormMessage error={form.error} />
      )}
      <button className="btn btn-primary" type="submit" disabled={form.busy || code.length !== kCodeDigits}>
        {form.busy ? translate('Hesap oluşturuluyor…') : translate('Doğrula ve hesabı oluştur')}
      </button>
      <div className="row">
        <button type="button" className="link" onClick={() => void resendCode()}>
          {translate('Kodu tekrar gönder')}
        </button>
        <button type="button" className="link" onClick={props.onBack}>
          {translate('Geri dön')}
        </button>
      </div>
    </form>
  );
}
