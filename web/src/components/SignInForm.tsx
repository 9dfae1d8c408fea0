import { translate } from '../i18n/translate';

export interface SignInFormProps {
  serverUrl: string;
  identifier: string;
  password: string;
  busy: boolean;
  error: string | null;
  onServerUrl(value: string): void;
  onIdentifier(value: string): void;
  onPassword(value: string): void;
  onSubmit(): void;
}

export function SignInForm(props: SignInFormProps) {
  return (
    <form
      className="sign-in"
      onSubmit={(event) => {
        event.preventDefault();
        props.onSubmit();
      }}
    >
      <h1>Morvo</h1>
      <p>{translate('Hesabınla devam et.')}</p>
      <label className="field-label">
        {translate('Sunucu adresi')}
        <input className="input" name="server" value={props.serverUrl} onChange={(e) => props.onServerUrl(e.target.value)} />
      </label>
      <label className="field-label">
        {translate('E-posta ya da kullanıcı adı')}
        <input
          className="input"
          name="identifier"
          autoComplete="username"
          value={props.identifier}
          onChange={(e) => props.onIdentifier(e.target.value)}
        />
      </label>
      <label className="field-label">
        {translate('Şifre')}
        <input
          className="input"
          name="password"
          type="password"
          autoComplete="current-password"
          value={props.password}
          onChange={(e) => props.onPassword(e.target.value)}
        />
      </label>
      {props.error !== null && (
        <p className="error" role="alert">
          {props.error}
        </p>
      )}
      <button className="btn btn-primary" type="submit" disabled={props.busy}>
        {props.busy ? translate('Giriş yapılıyor…') : translate('Giriş yap')}
      </button>
    </form>
  );
}
