import sys
from pathlib import Path

from hypothesis import settings

# The reference beside the tests is imported by name.
sys.path.insert(0, str(Path(__file__).resolve().parent))
# No example database: a run leaves nothing behind in the tree.
settings.register_profile("vespera", database=None)
settings.load_profile("vespera")
