"""gf-to-graphs: see standard_import.py."""

import cli
import standard_import

if __name__ == "__main__":
    cli.run("gf-to-graphs", lambda reporter: standard_import.main("gf-to-graphs", "gf", reporter))
