"""tve-to-graphs: see standard_import.py."""

import cli
import standard_import

if __name__ == "__main__":
    cli.run("tve-to-graphs", lambda reporter: standard_import.main("tve-to-graphs", "tve", reporter))
