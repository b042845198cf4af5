// Parser of one remote directory listing line; not built yet.
