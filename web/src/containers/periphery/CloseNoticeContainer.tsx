import { CloseNotice } from '../../components/periphery/CloseNotice';
import { acceptBackground, quitApp } from '../../services/background';
import { useBackground } from '../../stores/background';
import { useVoice } from '../../stores/voice';

export function CloseNoticeContainer() {
  const open = useBackground((s) => s.noticeOpen);
  const inCall = useVoice((s) => s.status !== 'idle');
  if (!open) return null;
  const mac = typeof navigator !== 'undefined' && navigator.platform.startsWith('Mac');
  return (
    <CloseNotice
      inCall={inCall}
      mac={mac}
      onAccept={acceptBackground}
      onQuit={quitApp}
      onDismiss={() => useBackground.setState({ noticeOpen: false })}
    />
  );
}
