#!/usr/bin/python3
"""The demo's second variant: demo.json with the start window's title
"Demo (downloaded)". Usage: variant.py demo.json out.json [--port N]
(N: the plcgate port of the panel root it is meant for, as panelroot sets it)."""
import json
import sys

OLD, NEW = "Demo panel: motor and PLC", "Demo (downloaded)"


def retitle(node):
    count = 0
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "text" and value == OLD:
                node[key] = NEW
                count += 1
            else:
                count += retitle(value)
    elif isinstance(node, list):
        for value in node:
            count += retitle(value)
    return count


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        desc = json.load(f)
    if len(sys.argv) == 5 and sys.argv[3] == "--port":
        port = int(sys.argv[4])
        desc.setdefault("network", {})["reserved"] = port
        # Stations without a port name the panel's own server.
        for station in desc.get("maps", {}).get("stations", []):
            if isinstance(station, dict) and station.get("port", 0) == 0:
                station["port"] = port
    elif len(sys.argv) != 3:
        sys.exit("usage: variant.py demo.json out.json [--port N]")
    if retitle(desc) == 0:
        sys.exit("variant.py: no title %r in %s" % (OLD, sys.argv[1]))
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        json.dump(desc, f)


if __name__ == "__main__":
    main()
