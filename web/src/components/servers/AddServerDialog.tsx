// Creating a server from a template, or joining one with an invite code.

import { useState } from 'react';
import { translate } from '../../i18n/translate';
import type { ServerTemplate } from '../../services/records';
import { Field } from '../login/Field';
import { Modal } from '../Modal';
import { useFormAction } from '../use_form_action';

export const kDefaultTemplate = 'friends';

export interface AddServerDialogProps {
  /** Offered templates; empty when the service offered none or the list failed. */
  templates: ReadonlyArray<ServerTemplate>;
  onCreate(name: string, template: string): Promise<void>;
  onJoin(code: string): Promise<void>;
  onClose(): void;
}

/** A template's channels as one line: "#genel · Sohbet". */
export function templateChannels(template: ServerTemplate): string {
  return template.channels.map((c) => (c.type === 'text' ? `#${c.name}` : c.name)).join(' · ');
}

export function AddServerDialog(props: AddServerDialogProps) {
  const [mode, setMode] = useState<'create' | 'join'>('create');
  const [value, setValue] = useState('');
  const [template, setTemplate] = useState(kDefaultTemplate);
  const form = useFormAction();

  const switchTo = (next: 'create' | 'join') => {
    setMode(next);
    setValue('');
    form.clearError();
  };

  return (
    <Modal title={translate('Sunucu ekle')} wide={mode === 'create'} onClose={props.onClose}>
      <div className="segmented" role="group" aria-label={translate('Sunucu ekle')}>
        <button type="button" aria-pressed={mode === 'create'} onClick={() => switchTo('create')}>
          {translate('Yeni kur')}
        </button>
        <button type="button" aria-pressed={mode === 'join'} onClick={() => switchTo('join')}>
          {translate('Kodla katıl')}
        </button>
      </div>
      <form
        className="modal-form"
        onSubmit={form.submit(() => (mode === 'create' ? props.onCreate(value, template) : props.onJoin(value)))}
      >
        <Field
          key={mode}
          label={translate(mode === 'create' ? 'Sunucu adı' : 'Davet kodu')}
          name={mode === 'create' ? 'serverName' : 'inviteCode'}
          value={value}
          onValue={setValue}
          required
          maxLength={40}
          autoFocus
          inputClass={mode === 'join' ? 'mono' : undefined}
        />
        {mode === 'create' && props.templates.length > 0 && (
          <fieldset className="templates">
            <legend className="field-label">{translate('Şablon')}</legend>
            {props.templates.map((t) => (
              <label key={t.id} className="template" data-checked={t.id === template || undefined}>
                <input
                  type="radio"
                  name="template"
                  value={t.id}
                  checked={t.id === template}
                  onChange={() => setTemplate(t.id)}
                />
                <span>
                  <strong>{t.name}</strong>
                  <span className="template-desc">{t.description}</span>
                  <span className="template-channels">{templateChannels(t)}</span>
                </span>
              </label>
            ))}
            <p className="field-hint">{translate('Kanalları sonradan sunucu ayarlarından değiştirebilirsin.')}</p>
          </fieldset>
        )}
        {form.error !== null && (
          <p className="error" role="alert">
            {form.error}
          </p>
        )}
        <button type="submit" className="btn btn-primary" disabled={form.busy}>
          {translate(mode === 'create' ? 'Sunucuyu kur' : 'Katıl')}
        </button>
      </form>
    </Modal>
  );
}
