// The table of query-string actions and the action names shared with the request writers.
#include "platform/trace.h"
#include "requests/prs.h"

WGX_TRACE_UNIT("prs_actions");

const char* const events_str = "events";
const char* const addHub_str = "addhub";
const char* const delHub_str = "delhub";

const WSQL_Action_t actions[] = {
    {"start", WSQL_StartRequest},  {"login", WSQL_QRV_Login},      {"insert", WSQL_StartRequest},
    {"delete", WSQL_StartRequest}, {"update", WSQL_StartRequest},  {"events", WSQL_StartRequest},
    {"addhub", WSQL_AddHub},       {"delhub", WSQL_DeleteHub},     {nullptr, nullptr},
};

