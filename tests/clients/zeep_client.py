"""Calls a live hub's SOAP service through zeep, from the service description alone.

Arguments: the description's address (.../soap/?wsdl), user, password, a tag that keeps
this client's rows apart. Prints one line per answer (see README.md in this folder).
"""
import sys

import zeep
from lxml import etree
from zeep.exceptions import Fault

TEXT = "Gr\u00fc\u00dfe \u6771\u4eac"


def rows(answer):
    """The ROWs of the answer's tables, each as a dict of column element name to text."""
    out = []
    for table in answer or []:
        data = table["DATA"]
        for row in (data["ROW"] if data is not None else []):
            out.append({etree.QName(e).localname: (e.text or "") for e in row["_value_1"]})
    return out


def main():
    wsdl, user, password, tag = sys.argv[1:5]
    service = zeep.Client(wsdl).service
    login = {"userid": user, "password": password}

    for row in rows(service.QW_Get(table="Q7SRV.TNODELST", column=["NODE"], filter=["NODELIST;EQ;E2E_List"],
                                   **login)):
        print("GET", row["Node"])
    sql = ('INSERT INTO Q7SRV.TNODELST (NODE, NODELIST, AFFINITIES) VALUES ("%s_N", "%s %s", "")'
           % (tag, TEXT, tag))
    for table in service.QW_SQL(table="Q7SRV.TNODELST", sql=sql, **login):
        print("SQL", table["name"])
    for row in rows(service.QW_Get(table="Q7SRV.TNODELST", column=["NODELIST"], filter=["NODE;EQ;%s_N" % tag],
                                   **login)):
        print("READ", row["Node_List"])
    for row in rows(service.QW_Alert(name=tag + "_Sit", source="E2E_N01", data=TEXT, **login)):
        print("ALERT RC=" + row["RC"])
    for row in rows(service.QW_Get(table="Q7SRV.TSITSTSH", column=["RESULTS"], filter=["SITNAME;EQ;%s_Sit" % tag],
                                   **login)):
        print("RESULTS", row["Results"])
    for row in rows(service.QW_WTO(data=TEXT, severity="2", category=tag, **login)):
        print("WTO", row["Command"])
    try:
        service.QW_Get(table="Q7SRV.TNODELST", column=["NOPE"], **login)
        print("NO FAULT")
    except Fault as fault:
        print("FAULT %s|%s" % (fault.code, fault.message))


if __name__ == "__main__":
    main()
