// The one request helper behind every call of the service's REST API.
//
// A call fails once, with the text its caller shows: the service's own `error` text, or a
// translated fallback. There is no retry, time-out or token refresh. An answer 401 to a call
// made with a token signs out, but only while that token is still the current one: an answer
// for an old session must not end a newer one. The token never appears in any message.

import { translate } from '../i18n/translate';
import { useSessionStore } from '../stores/session';
import { logout } from '../stores/sign_out';
import { useLanguage } from '../stores/language';
import { baseAddress } from './server_address';

export type ApiErrorKind = 'unreachable' | 'status';

export class ApiError extends Error {
  override readonly name = 'ApiError';
  constructor(
    message: string,
    readonly kind: ApiErrorKind,
    /** HTTP status for kind "status"; 0 when nothing was answered. */
    readonly status: number,
  ) {
    super(message);
  }
}

export interface ApiOptions {
  method?: 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';
  /** Any value, sent as JSON. */
  body?: unknown;
  /** Sent as the raw request body with its own type; never wrapped in a form. */
  file?: Blob;
  /** No Authorization header, and a 401 does not sign out. */
  anonymous?: boolean;
}

async function errorText(response: Response): Promise<string> {
  try {
    const parsed: unknown = await response.json();
    if (parsed && typeof parsed === 'object' && typeof (parsed as { error?: unknown }).error === 'string') {
      return (parsed as { error: string }).error;
    }
  } catch {
    // Not JSON: fall through to the generic text.
  }
  return translate('İstek başarısız oldu ({status})', { status: response.status });
}

export async function apiFetch(path: string, options: ApiOptions = {}): Promise<Response> {
  const { serverUrl, token } = useSessionStore.getState();
  const language = useLanguage.getState().language;
  const base = baseAddress(serverUrl);
  const headers: Record<string, string> = { 'Accept-Language': language };
  let body: BodyInit | undefined;
  if (options.file !== undefined) {
    headers['Content-Type'] = options.file.type;
    body = options.file;
  } else if (options.body !== undefined) {
    headers['Content-Type'] = 'application/json';
    body = JSON.stringify(options.body);
  }
  const sentToken = options.anonymous ? null : token;
  if (sentToken) headers.Authorization = `Bearer ${sentToken}`;

  let response: Response;
  try {
    response = await fetch(base + path, { method: options.method ?? 'GET', headers, body });
  } catch {
    throw new ApiError(translate('Sunucuya ulaşılamıyor: {url}', { url: base }), 'unreachable', 0);
  }
  if (response.status === 401 && !options.anonymous && sentToken && useSessionStore.getState().token === sentToken) {
    logout();
  }
  if (response.status < 200 || response.status > 299) {
    throw new ApiError(await errorText(response), 'status', response.status);
  }
  return response;
}

export async function apiJson<T>(path: string, options: ApiOptions = {}): Promise<T> {
  const response = await apiFetch(path, options);
  return (await response.json()) as T;
}
