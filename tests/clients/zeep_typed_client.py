"""Reads typed values through zeep from the typed service descriptions (...?wsdl&table=NAME).

Arguments: the service address (.../soap/), user, password, a tag that keeps this client's
rows apart. Prints one line per answer (see README.md in this folder).
"""
import sys
from decimal import Decimal

import zeep

TEXT = "Gr\u00fc\u00dfe \u6771\u4eac"


def tables(answer):
    """The answer's tables, those inside the frames (XML elements) of a meta method's output too."""
    if answer is None:
        return []
    out = list(answer["TABLE"])
    for piece in answer["_value_1"] or []:
        if piece.get("TABLE") is not None:
            out.append(piece["TABLE"])
        if piece.get("XML") is not None:
            out.extend(tables(piece["XML"]))
    return out


def rows(answer):
    return [row for table in tables(answer) if table["DATA"] is not None for row in table["DATA"]["ROW"]]


def frames(answer):
    return [piece["XML"]["ID"] for piece in answer["_value_1"] or [] if piece.get("XML") is not None]


def main():
    address, user, password, tag = sys.argv[1:5]
    process = zeep.Client(address + "?wsdl&table=DEMO.PROCESS").service
    lists = zeep.Client(address + "?wsdl&table=Q7SRV.TNODELST").service
    login = {"userid": user, "password": password}

    for row in rows(process.QW_Get(table="DEMO.PROCESS", target="Primary:web1:LZ", **login)):
        typed = isinstance(row["Process_ID"], int) and isinstance(row["CPU_Percent"], Decimal)
        print("PROC", row["Process_Name"], row["Process_ID"] + 1, row["CPU_Percent"], *([] if typed else ["UNTYPED"]))
    sql = ('INSERT INTO Q7SRV.TNODELST (NODE, NODELIST, AFFINITIES) VALUES ("%s_N", "%s %s", "")'
           % (tag, TEXT, tag))
    for table in tables(lists.QW_SQL(table="Q7SRV.TNODELST", sql=sql, **login)):
        print("SQL", table["name"])
    for row in rows(lists.QW_Get(table="Q7SRV.TNODELST", column=["NODELIST"], filter=["NODE;EQ;%s_N" % tag], **login)):
        print("READ", row["Node_List"])
    answer = process.QW_Export(filename=tag + ".xml", request=[
        {"id": "p", "QW_Get": {"table": "DEMO.PROCESS", "target": "Primary:web1:LZ", "column": ["PID", "CPUPCT"]}}], **login)
    print("EXPORT", *frames(answer), sum(row["Process_ID"] for row in rows(answer)))


if __name__ == "__main__":
    main()
