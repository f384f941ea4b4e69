# Prints, for each HTML file named on the command line, one line: the
# elements and attribute names the parser finds, in document order (text
# and attribute values left out). Two files whose producers wrote the same
# markup around different values give the same line.
import sys
from html.parser import HTMLParser


class Structure(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []

    def handle_starttag(self, tag, attrs):
        self.parts.append('<' + ' '.join([tag] + [name for name, _ in attrs]) + '>')

    def handle_startendtag(self, tag, attrs):
        self.parts.append('<' + ' '.join([tag] + [name for name, _ in attrs]) + '/>')

    def handle_endtag(self, tag):
        self.parts.append('</' + tag + '>')

    def handle_comment(self, data):
        self.parts.append('<!---->')


for path in sys.argv[1:]:
    with open(path, encoding='latin-1') as f:
        parser = Structure()
        parser.feed(f.read())
        parser.close()
    print(''.join(parser.parts))
