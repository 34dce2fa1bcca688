// Secrets: what a process of the tool does once it holds a private key.
#ifndef TVLO_TOOL_SECRETS_H
#define TVLO_TOOL_SECRETS_H

// Makes the process non-dumpable, as key agents do: no core file is written
// for it and no process of the same user may attach to it or read its
// memory, so a key it holds leaves by its output only. Lasts until exit.
void keepSecretsOutOfDumps();

#endif
