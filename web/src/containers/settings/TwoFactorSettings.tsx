// Two-factor sign-in in the account settings: set up with a QR code, confirm with a code, keep
// the recovery codes, switch off with the password.

import QRCode from 'qrcode';
import { useState } from 'react';
import { Field } from '../../components/login/Field';
import { kAppCodeMax } from '../../components/login/fields';
import { SettingsBlock } from '../../components/settings/blocks';
import { CopyFailure, useCopy } from '../../components/use_copy';
import { useFormAction } from '../../components/use_form_action';
import { translate } from '../../i18n/translate';
import { api } from '../../services/api';
import { copyText } from '../../services/clipboard';
import { disableTwoFactor, enableTwoFactor } from './two_factor';

type Stage =
  | { name: 'idle' }
  | { name: 'scan'; secret: string; qr: string }
  | { name: 'codes'; codes: string[] }
  | { name: 'disable' };

const kQrWidthPx = 176;

export function TwoFactorSettings({ enabled }: { enabled: boolean }) {
  const [stage, setStage] = useState<Stage>({ name: 'idle' });
  const [input, setInput] = useState('');
  const [copyState, copy] = useCopy();
  const form = useFormAction();

  let body;
  switch (stage.name) {
    case 'idle':
      body = enabled ? (
        <div className="actions">
          <button
            type="button"
            className="btn btn-quiet"
            onClick={() => {
              setInput('');
              form.clearError();
              setStage({ name: 'disable' });
            }}
          >
            {translate('Kapat')}
          </button>
        </div>
      ) : (
        <div className="actions">
          <button
            type="button"
            className="btn btn-primary"
            disabled={form.busy}
            onClick={() =>
              void form.run(async () => {
                const setup = await api.startTwoFactorSetup();
                const qr = await QRCode.toDataURL(setup.otpauthUrl, { margin: 1, width: kQrWidthPx });
                setInput('');
                setStage({ name: 'scan', secret: setup.secret, qr });
              })
            }
          >
            {translate('Kur')}
          </button>
        </div>
      );
      break;
    case 'scan':
      body = (
        <form
          className="block"
          onSubmit={form.submit(async () => {
            const codes = await enableTwoFactor(input);
            setStage({ name: 'codes', codes });
          })}
        >
          <p className="block-hint">
            {translate('Doğrulama uygulamanla bu kodu tara, sonra gösterdiği 6 haneli kodu gir.')}
          </p>
          <img
            className="qr"
            src={stage.qr}
            width={kQrWidthPx}
            height={kQrWidthPx}
            alt={translate('İki adımlı doğrulama QR kodu')}
          />
          <code className="mono selectable" data-testid="totp-secret">
            {stage.secret}
          </code>
          <Field
            label={translate('Kod')}
            name="totp"
            inputMode="numeric"
            autoComplete="one-time-code"
            maxLength={kAppCodeMax}
            placeholder="000000"
            value={input}
            onValue={setInput}
            required
          />
          <div className="actions">
            <button type="submit" className="btn btn-primary" disabled={form.busy}>
              {translate('Etkinleştir')}
            </button>
          </div>
        </form>
      );
      break;
    case 'codes':
      body = (
        <>
          <p className="block-hint">
            {translate(
              'Kurtarma kodlarını güvenli bir yere kaydet. Telefonunu kaybedersen bunlarla girersin; her kod bir kez kullanılır ve tekrar gösterilmez.',
            )}
          </p>
          <ul className="codes mono selectable" data-testid="recovery-codes">
            {stage.codes.map((code) => (
              <li key={code}>{code}</li>
            ))}
          </ul>
          <div className="actions">
            <button
              type="button"
              className="btn btn-quiet"
              onClick={() => copy(() => copyText(stage.codes.join('\n')))}
            >
              {copyState === 'copied' ? '✓ ' : ''}
              {translate('Kopyala')}
            </button>
            <button type="button" className="btn btn-primary" onClick={() => setStage({ name: 'idle' })}>
              {translate('Kaydettim')}
            </button>
          </div>
          <CopyFailure state={copyState} />
        </>
      );
      break;
    case 'disable':
      body = (
        <form
          className="block"
          onSubmit={form.submit(async () => {
            await disableTwoFactor(input);
            setInput('');
            setStage({ name: 'idle' });
          })}
        >
          <Field
            label={translate('Onaylamak için şifreni gir')}
            name="confirmPassword"
            type="password"
            autoComplete="current-password"
            value={input}
            onValue={setInput}
            required
          />
          <div className="actions">
            <button type="button" className="btn btn-ghost" onClick={() => setStage({ name: 'idle' })}>
              {translate('Vazgeç')}
            </button>
            <button type="submit" className="btn btn-danger" disabled={form.busy}>
              {translate("2FA'yı kapat")}
            </button>
          </div>
        </form>
      );
      break;
    default: {
      const never: never = stage;
      throw new Error(`unknown two-factor stage ${String(never)}`);
    }
  }

  return (
    <SettingsBlock
      title={translate('İki adımlı doğrulama')}
      aside={
        <span className={enabled ? 'tag tag-on' : 'tag'} data-testid="two-factor-state">
          {enabled ? translate('Açık') : translate('Kapalı')}
        </span>
      }
    >
      {body}
      {form.error !== null && (
        <p className="error" role="alert">
          {form.error}
        </p>
      )}
    </SettingsBlock>
  );
}
