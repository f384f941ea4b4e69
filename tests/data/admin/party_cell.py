# Reads the HTML fragment of each file named on the command line and prints
# what a browser would make of it, one item a line, each file's lines
# followed by a line "--":
#   tags: the start tags in document order, blank-separated
#   text: the text outside the tags, character references resolved
#   href: the target of each link, references resolved
#   query: name=value of each query parameter of that link, percent-decoded
#          ("+" a blank), blank values kept
import sys
from html.parser import HTMLParser
from urllib.parse import parse_qsl, urlsplit


class Cell(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = []
        self.text = ''
        self.links = []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag == 'a':
            self.links.append(dict(attrs).get('href', ''))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_data(self, data):
        self.text += data


for path in sys.argv[1:]:
    with open(path, encoding='latin-1') as f:
        cell = Cell()
        cell.feed(f.read())
        cell.close()
    print('tags:', ' '.join(cell.tags))
    print('text:', cell.text)
    for href in cell.links:
        print('href:', href)
        for name, value in parse_qsl(urlsplit(href).query, keep_blank_values=True):
            print('query: %s=%s' % (name, value))
    print('--')
