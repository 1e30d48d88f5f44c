// The parameter block the gateway was started with (set once by startServer; null when it
// was started without one). Read by the hub objects and the request code.
#ifndef WEBSQL_HUB_ANCHOR_H
#define WEBSQL_HUB_ANCHOR_H

#include "platform/task.h"

extern WSQL_Anchor* gAnchor;

#endif
