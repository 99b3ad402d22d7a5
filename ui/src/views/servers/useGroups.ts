// The group side of the servers view: the group list and the commands that
// create, rename and delete groups. Failures go to the view's error line,
// where they stay until a row action starts or another failure replaces
// them; a failing list_groups is silent and keeps the previous list.

import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { errorText } from "../../api/bridge";
import { useAppStore, useAppStoreApi } from "../../store/StoresContext";
import type { GroupRename } from "./GroupHeaderRow";

interface RenameSession {
  group: string;
  /** set while rename_group runs, so that Enter and the blur after it commit once */
  committing: boolean;
}

export function useGroups(setError: (text: string) => void) {
  const store = useAppStoreApi();
  const commands = useAppStore((s) => s.commands);
  const [groups, setGroups] = useState<string[]>([]);
  const [entryOpen, setEntryOpen] = useState(false);
  const [entryText, setEntryText] = useState("");
  const [renamedGroup, setRenamedGroup] = useState<string | null>(null);
  const [renameText, setRenameText] = useState("");
  // the rename as event handlers see it at once, before the next render
  const renameSession = useRef<RenameSession | null>(null);

  const loadGroups = useCallback(async (): Promise<void> => {
    try {
      const reply = await commands.listGroups();
      if (Array.isArray(reply)) setGroups(reply);
    } catch {
      // the previous list stays
    }
  }, [commands]);

  useEffect(() => {
    void loadGroups();
  }, [loadGroups]);

  const reloadAfterChange = () => Promise.all([loadGroups(), store.getState().refreshConnections()]);

  const createGroup = async (): Promise<void> => {
    const name = entryText.trim();
    if (name === "") return;
    try {
      await commands.createGroup(name);
    } catch (error) {
      setError(errorText(error));
      return;
    }
    setEntryText("");
    setEntryOpen(false);
    await loadGroups();
  };

  const deleteGroup = async (name: string): Promise<void> => {
    try {
      await commands.deleteGroup(name);
    } catch (error) {
      setError(errorText(error));
      return;
    }
    await reloadAfterChange();
  };

  const startRename = (group: string): void => {
    renameSession.current = { group, committing: false };
    setRenamedGroup(group);
    setRenameText(group);
  };

  const endRename = (): void => {
    renameSession.current = null;
    setRenamedGroup(null);
  };

  const commitRename = async (): Promise<void> => {
    const session = renameSession.current;
    if (!session || session.committing) return;
    const newName = renameText.trim();
    if (newName === "" || newName === session.group) {
      endRename();
      return;
    }
    session.committing = true;
    try {
      await commands.renameGroup(session.group, newName);
    } catch (error) {
      session.committing = false;
      setError(errorText(error));
      return;
    }
    if (renameSession.current === session) endRename();
    await reloadAfterChange();
  };

  const renameFor = (group: string): GroupRename | null =>
    group !== "" && group === renamedGroup
      ? {
          text: renameText,
          onChange: setRenameText,
          onKeyDown: (event: KeyboardEvent<HTMLInputElement>) => {
            if (event.key === "Enter") void commitRename();
            else if (event.key === "Escape") endRename();
          },
          onBlur: () => void commitRename(),
        }
      : null;

  return {
    groups,
    renameFor,
    startRename,
    deleteGroup,
    entry: {
      open: entryOpen,
      text: entryText,
      onOpen: () => setEntryOpen(true),
      onChange: setEntryText,
      onCreate: () => void createGroup(),
      onCancel: () => setEntryOpen(false),
    },
  };
}
