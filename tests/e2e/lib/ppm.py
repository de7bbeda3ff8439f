"""Screenshots of the end-to-end scripts: binary PPM (P6) files as ImageMagick's import writes them."""


def read_ppm(path):
    """(width, height, pixels) of a P6 file with 8-bit samples; pixels are the rows' RGB bytes, top first."""
    data = open(path, "rb").read()
    # The header: magic, width, height, maximum, each separated by white space (comments run to the line's end),
    # then one white-space byte and the pixels.
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace(): pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace(): end += 1
        fields.append(data[pos:end]); pos = end
    pos += 1
    assert fields[0] == b"P6" and int(fields[3]) == 255, fields
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos:pos + w * h * 3]


def pixel(w, px, x, y):
    """The (red, green, blue) of the pixel at x, y."""
    i = (y * w + x) * 3
    return tuple(px[i:i + 3])
