// What the connection details show: the button's mark and text, and the panel's rows.

import { translate } from '../i18n/translate';
import type { VoiceNetwork, VoiceStatus } from '../stores/voice';

/** Bad when reconnecting, over TCP, or with a round trip above 150 ms. */
export function connectionIsBad(status: VoiceStatus, network: VoiceNetwork | null): boolean {
  return status === 'reconnecting' || network?.transport === 'TCP' || (network?.rttMs ?? 0) > 150;
}

export function connectionSummary(status: VoiceStatus, network: VoiceNetwork | null): string {
  const parts = [status === 'reconnecting' ? translate('Yeniden bağlanıyor') : translate('Bağlı')];
  if (network?.rttMs != null) parts.push(`${Math.round(network.rttMs)} ms`);
  if (network?.transport) parts.push(network.transport);
  return parts.join(' · ');
}

export function connectionRows(network: VoiceNetwork | null): Array<[string, string]> {
  const measuring = translate('ölçülüyor');
  const ms = (value: number | null | undefined, digits = 0) =>
    value == null ? measuring : `${digits === 0 ? Math.round(value) : value.toFixed(digits)} ms`;
  const rows: Array<[string, string]> = [
    [translate('Sunucuya gidiş dönüş'), ms(network?.rttMs)],
    [translate('Bağlantı türü'), network?.transport ?? measuring],
    [translate('Gecikme tamponu'), ms(network?.jitterBufferMs)],
  ];
  const engine = network?.engine;
  if (engine) {
    rows.push([translate('Mikrofon tamponu'), ms(engine.sendCushionMs)]);
    rows.push([translate('Ses işleme (sınır 10 ms)'), ms(engine.cleanupMs, 1)]);
    rows.push([translate('Giden kesinti'), String(engine.sendGaps)]);
    rows.push([translate('Gelen kesinti'), String(engine.playbackGaps)]);
    if (engine.playbackQueueMs !== null) rows.push([translate('Çalma kuyruğu'), ms(engine.playbackQueueMs)]);
    if (engine.deliveryWaitMs !== null)
      rows.push([translate('En geç teslimat (olağan 10 ms)'), ms(engine.deliveryWaitMs)]);
  }
  return rows;
}

export function rowsAsText(rows: ReadonlyArray<[string, string]>): string {
  return rows.map(([label, value]) => `${label}: ${value}`).join('\n');
}
