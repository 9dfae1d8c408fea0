// Reporting another person's message to whoever runs the server: the reason (3 to 500
// characters, trimmed) goes with the message's id; the reporter is told who will see it.

import { useState, type FormEvent } from 'react';
import { Modal } from '../../components/Modal';
import { translate } from '../../i18n/translate';
import { api } from '../../services/api';
import type { Message } from '../../services/records';
import { errorText } from './Conversation';

export const kMinReasonLength = 3;
export const kMaxReasonLength = 500;

export function ReportDialog({ message, onClose }: { message: Message; onClose(): void }) {
  const [reason, setReason] = useState('');
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const trimmed = reason.trim();
    if (trimmed.length < kMinReasonLength || sending) return;
    setSending(true);
    setError(null);
    try {
      await api.report(message.id, trimmed);
      setSent(true);
    } catch (e) {
      setError(errorText(e, translate('Bir şeyler ters gitti')));
    } finally {
      setSending(false);
    }
  };

  return (
    <Modal title={translate('{name} hakkında şikâyet', { name: message.author_name })} onClose={onClose}>
      {sent ? (
        <div className="report-done">
          <p>
            {translate(
              'Şikâyetin sunucuyu işleten kişiye iletildi. Bu kişiyi görmek istemiyorsan profilinden engelleyebilirsin.',
            )}
          </p>
          <div className="dialog-actions">
            <button type="button" className="btn primary" onClick={onClose}>
              {translate('Tamam')}
            </button>
          </div>
        </div>
      ) : (
        <form className="report-form" onSubmit={submit}>
          {message.content !== '' && <blockquote className="report-excerpt">{message.content}</blockquote>}
          <label>
            {translate('Ne oldu?')}
            <textarea
              value={reason}
              required
              rows={4}
              maxLength={kMaxReasonLength}
              onChange={(event) => setReason(event.target.value)}
            />
          </label>
          <p className="muted">
            {translate('Sunucuyu işleten kişi kimin şikâyet ettiğini görür; şikâyet edilen kişi görmez.')}
          </p>
          {error !== null && (
            <p className="error" role="alert">
              {error}
            </p>
          )}
          <div className="dialog-actions">
            <button type="button" className="btn" onClick={onClose}>
              {translate('Vazgeç')}
            </button>
            <button type="submit" className="btn primary" disabled={sending || reason.trim().length < kMinReasonLength}>
              {translate('Gönder')}
            </button>
          </div>
        </form>
      )}
    </Modal>
  );
}
