"""esqlprep against the C preprocessor on the same file, and against itself on a tenth of it."""

import os
import tempfile
from pathlib import Path

from compare import Measure, measure, report

ESQLPREP = Path(os.environ["VQDIR16"]) / "bin64" / "esqlprep"
STATEMENTS_IN_FUNCTION = 8
FUNCTION = """
/* Moves the stock of one item. */
int move_{n}(int quantity) {{
  EXEC SQL SELECT name, price INTO :name :ind, :price FROM item_{n} WHERE id = :id;
  if (price > 100) EXEC SQL UPDATE item_{n} SET price = round(:price * 0.9, 2) WHERE id = :id;
  EXEC SQL DECLARE c{n} CURSOR FOR
    SELECT s.id, count(*) FROM stock s JOIN item_{n} i ON i.id = s.item
    WHERE i.name LIKE :name GROUP BY s.id ORDER BY 2 DESC;
  EXEC SQL OPEN c{n};
  EXEC SQL FETCH c{n} INTO :id, :total;
  EXEC SQL CLOSE c{n};
  EXEC SQL INSERT INTO moves (item, total, note) VALUES (:id, :total, 'moved');
  EXEC SQL COMMIT;
  return total + quantity;
}}
"""
HEAD = """EXEC SQL INCLUDE SQLCA;
EXEC SQL BEGIN DECLARE SECTION;
int id, total; double price; char name[40]; short ind;
EXEC SQL END DECLARE SECTION;
"""


def write_program(path, statements):
    functions = range(statements // STATEMENTS_IN_FUNCTION)
    path.write_text(HEAD + "".join(FUNCTION.format(n=n) for n in functions))
    return path


with tempfile.TemporaryDirectory() as name:
    directory = Path(name)
    output = directory / "out.c"
    small = write_program(directory / "small.sqc", 20_000)
    large = write_program(directory / "large.sqc", 200_000)

    def timed(*command):
        return measure(command, rounds=7, before=lambda: output.unlink(missing_ok=True))

    ours = timed(ESQLPREP, "-q", small, output)
    peer = timed("gcc", "-E", "-x", "c", small, "-o", output)
    report("esqlprep, 20,000 statements", ours, "gcc -E", peer)
    report("esqlprep, 200,000 statements", timed(ESQLPREP, "-q", large, output),
           "ten times the 20,000", Measure(10 * ours.seconds))
