#!/usr/bin/python3
"""Writes a tiny Whisper model in the ggml file format that whisper.cpp loads.

The weights are seeded random numbers, so the model "hears" nothing: what it transcribes is
garbage by construction. It exists so that tests can drive the real whisper.cpp code paths
(loading, encoder, beam-search decoder, segments and timestamps) without downloading weights.

The layout follows whisper.cpp's loader: magic, hyper-parameters, mel filter bank, vocabulary,
then the named tensors (small ones in f32, the large matrices in f16). The vocabulary size is
that of the multilingual models, so language codes such as "ja" and language detection work.

Usage: make_tiny_whisper_model.py OUTPUT [--seed N]
"""

import argparse
import os
import struct
import sys

import numpy as np

GGML_FILE_MAGIC = 0x67676D6C
FTYPE_F16 = 1
TENSOR_F32 = 0
TENSOR_F16 = 1

N_VOCAB = 51865  # multilingual: 99 languages
N_BASE_TOKENS = 50257  # written tokens; whisper.cpp names the special tokens itself
N_AUDIO_CTX = 1500
N_TEXT_CTX = 448
N_STATE = 64
N_HEAD = 2
N_AUDIO_LAYER = 1
N_TEXT_LAYER = 1
N_MELS = 80
N_FFT_BINS = 201  # 400-point FFT


def mel_filter_bank():
    """Triangular filters spread evenly over the FFT bins (shape is all that matters here)."""
    filters = np.zeros((N_MELS, N_FFT_BINS), dtype=np.float32)
    edges = np.linspace(0, N_FFT_BINS - 1, N_MELS + 2)
    bins = np.arange(N_FFT_BINS, dtype=np.float32)
    for m in range(N_MELS):
        left, centre, right = edges[m], edges[m + 1], edges[m + 2]
        rising = (bins - left) / max(centre - left, 1e-6)
        falling = (right - bins) / max(right - centre, 1e-6)
        filters[m] = np.clip(np.minimum(rising, falling), 0.0, None)
    return filters


def vocabulary():
    """ASCII-only tokens, so every decoded text is valid UTF-8."""
    tokens = [bytes([32 + i]) for i in range(95)]  # printable ASCII
    consonants = "bdfghjklmnprstvwz"
    vowels = "aeiou"
    i = 0
    while len(tokens) < N_BASE_TOKENS:
        word = ""
        n = i
        while True:
            word += consonants[n % len(consonants)] + vowels[(n // len(consonants)) % len(vowels)]
            n //= len(consonants) * len(vowels)
            if n == 0:
                break
        tokens.append((" " + word).encode("ascii"))
        i += 1
    return tokens


def tensor_specs():
    """(name, numpy shape) in the order whisper.cpp's converter writes them."""
    s, ff = N_STATE, 4 * N_STATE
    specs = [
        ("encoder.positional_embedding", (N_AUDIO_CTX, s)),
        ("encoder.conv1.weight", (s, N_MELS, 3)),
        ("encoder.conv1.bias", (s, 1)),
        ("encoder.conv2.weight", (s, s, 3)),
        ("encoder.conv2.bias", (s, 1)),
    ]
    for i in range(N_AUDIO_LAYER):
        p = f"encoder.blocks.{i}."
        specs += [
            (p + "attn.query.weight", (s, s)),
            (p + "attn.query.bias", (s,)),
            (p + "attn.key.weight", (s, s)),
            (p + "attn.value.weight", (s, s)),
            (p + "attn.value.bias", (s,)),
            (p + "attn.out.weight", (s, s)),
            (p + "attn.out.bias", (s,)),
            (p + "attn_ln.weight", (s,)),
            (p + "attn_ln.bias", (s,)),
            (p + "mlp.0.weight", (ff, s)),
            (p + "mlp.0.bias", (ff,)),
            (p + "mlp.2.weight", (s, ff)),
            (p + "mlp.2.bias", (s,)),
            (p + "mlp_ln.weight", (s,)),
            (p + "mlp_ln.bias", (s,)),
        ]
    specs += [
        ("encoder.ln_post.weight", (s,)),
        ("encoder.ln_post.bias", (s,)),
        ("decoder.positional_embedding", (N_TEXT_CTX, s)),
        ("decoder.token_embedding.weight", (N_VOCAB, s)),
    ]
    for i in range(N_TEXT_LAYER):
        p = f"decoder.blocks.{i}."
        for attn in ("attn", "cross_attn"):
            specs += [
                (p + attn + ".query.weight", (s, s)),
                (p + attn + ".query.bias", (s,)),
                (p + attn + ".key.weight", (s, s)),
                (p + attn + ".value.weight", (s, s)),
                (p + attn + ".value.bias", (s,)),
                (p + attn + ".out.weight", (s, s)),
                (p + attn + ".out.bias", (s,)),
                (p + attn + "_ln.weight", (s,)),
                (p + attn + "_ln.bias", (s,)),
            ]
        specs += [
            (p + "mlp.0.weight", (ff, s)),
            (p + "mlp.0.bias", (ff,)),
            (p + "mlp.2.weight", (s, ff)),
            (p + "mlp.2.bias", (s,)),
            (p + "mlp_ln.weight", (s,)),
            (p + "mlp_ln.bias", (s,)),
        ]
    specs += [
        ("decoder.ln.weight", (s,)),
        ("decoder.ln.bias", (s,)),
    ]
    return specs


def tensor_values(name, shape, rng):
    if name.endswith("ln.weight") or name.endswith("ln_post.weight"):
        return np.ones(shape, dtype=np.float32)
    if name.endswith(".bias"):
        return np.zeros(shape, dtype=np.float32)
    return (rng.standard_normal(shape) * 0.05).astype(np.float32)


def stays_f32(name, shape):
    # whisper.cpp expects 1-D tensors, the conv biases and the positional embeddings in f32.
    return len(shape) < 2 or name.endswith("conv1.bias") or name.endswith("conv2.bias") or "positional" in name


def write_model(path, seed):
    rng = np.random.default_rng(seed)
    tmp_path = path + ".tmp"
    with open(tmp_path, "wb") as out:
        out.write(struct.pack("<I", GGML_FILE_MAGIC))
        out.write(
            struct.pack(
                "<11i",
                N_VOCAB,
                N_AUDIO_CTX,
                N_STATE,
                N_HEAD,
                N_AUDIO_LAYER,
                N_TEXT_CTX,
                N_STATE,
                N_HEAD,
                N_TEXT_LAYER,
                N_MELS,
                FTYPE_F16,
            )
        )
        filters = mel_filter_bank()
        out.write(struct.pack("<2i", *filters.shape))
        out.write(filters.astype("<f4").tobytes())

        tokens = vocabulary()
        out.write(struct.pack("<i", len(tokens)))
        for token in tokens:
            out.write(struct.pack("<i", len(token)))
            out.write(token)

        for name, shape in tensor_specs():
            data = tensor_values(name, shape, rng)
            f32 = stays_f32(name, shape)
            encoded = name.encode("utf-8")
            out.write(struct.pack("<3i", len(shape), len(encoded), TENSOR_F32 if f32 else TENSOR_F16))
            for dim in reversed(shape):  # ggml lists dimensions innermost first
                out.write(struct.pack("<i", dim))
            out.write(encoded)
            out.write(data.astype("<f4" if f32 else "<f2").tobytes())
    os.replace(tmp_path, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--seed", type=int, default=13)
    args = parser.parse_args()
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    write_model(args.output, args.seed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
