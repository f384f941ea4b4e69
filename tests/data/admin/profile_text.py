# Reads a key profile's text as the page's script gets it (the inside of a
# single-quoted script string) from the file named on the command line:
# checks that it holds no line break and no "<", undoes the string's
# escapes and prints each CSV record (separator ";") as a Python list.
import csv
import io
import re
import sys

text = open(sys.argv[1], encoding='latin-1').read()
assert '\n' not in text and '\r' not in text and '<' not in text, 'raw text in the string'
text = re.sub(r'\\(x3c|n|.)', lambda m: {'x3c': '<', 'n': '\n'}.get(m.group(1), m.group(1)), text)
for record in csv.reader(io.StringIO(text, newline=''), delimiter=';'):
    print(ascii(record))
