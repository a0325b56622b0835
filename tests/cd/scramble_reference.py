"""The boot-file permutation written from its public description, independently of our C++:
the golden tests compare the scramble tool with it."""

SLICE = 32
LARGEST_CHUNK = 2 * 1024 * 1024


def _chunk_sizes(size: int):
    chunk = LARGEST_CHUNK
    while chunk >= SLICE:
        while size >= chunk:
            yield chunk
            size -= chunk
        chunk //= 2


def _permute(data: bytes, descramble: bool) -> bytes:
    out = bytearray(data)
    seed = len(data) & 0xFFFF
    start = 0
    for chunk in _chunk_sizes(len(data)):
        count = chunk // SLICE
        table = list(range(count))
        stored = start
        for i in range(count - 1, -1, -1):
            seed = (seed * 2109 + 9273) & 0x7FFF
            value = (seed + 0xC000) & 0xFFFF
            x = (value * i) >> 16
            table[i], table[x] = table[x], table[i]
            plain = start + table[i] * SLICE
            if descramble:
                out[plain:plain + SLICE] = data[stored:stored + SLICE]
            else:
                out[stored:stored + SLICE] = data[plain:plain + SLICE]
            stored += SLICE
        start += chunk
    return bytes(out)


def scramble(plain: bytes) -> bytes:
    return _permute(plain, descramble=False)


def descramble(stored: bytes) -> bytes:
    return _permute(stored, descramble=True)
