import { useEffect, useState } from 'react';
import { AddServerDialog } from '../../components/servers/AddServerDialog';
import { api } from '../../services/api';
import type { ServerTemplate } from '../../services/records';
import { createServer, joinServer } from './actions';

export function AddServerContainer({ onClose }: { onClose(): void }) {
  const [templates, setTemplates] = useState<ServerTemplate[]>([]);
  useEffect(() => {
    let live = true;
    api.listServerTemplates().then(
      (list) => {
        if (live) setTemplates(list);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <AddServerDialog
      templates={templates}
      onCreate={async (name, template) => {
        await createServer(name, template);
        onClose();
      }}
      onJoin={async (code) => {
        await joinServer(code);
        onClose();
      }}
      onClose={onClose}
    />
  );
}
