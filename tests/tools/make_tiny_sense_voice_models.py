#!/usr/bin/python3
"""Writes tiny SenseVoice model folders (ONNX network + tokens.txt) for the engine tests.

The networks have the interface of the exported SenseVoice CTC models but no weights: their
logits are a scripted table, so the decoded text and its timing are known in advance.

Standard form, inputs by position:
  x            float32 [1, T', 560]   stacked filterbank features
  x_length     int32   [1]            T'
  language     int32   [1]            language id
  text_norm    int32   [1]            text-normalisation id
  output logits float32 [1, T' + 4, V]: rows of the script table, cut to T' + 4 rows (at most
  MAX_FRAMES). The "echo" model adds, at the first kept frames, one-hot rows that spell T', the
  language id and the text-normalisation id as tokens "<len=N>", "<lang=N>" and "<itn=N>".

Nano form: the single input x; logits [1, T', V] from the script table.

Usage: make_tiny_sense_voice_models.py OUTPUT_DIR
Folders written under OUTPUT_DIR: standard, echo, zh-en-only (echo with two languages), nano,
plus the defective variants shift-zero, short-cmvn, one-input, no-vocab-size, nano-no-vocab-size,
bad-without-itn, bad-float. A file "stamp" is written last.
"""

import base64
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
IR_VERSION = 8
FEATURE_DIM = 560
MAX_FRAMES = 64
ECHO_BASE = 100  # "<lang=N>" is token ECHO_BASE + N, and so on (see tokens())
ECHO_SPAN = 40
VOCAB = ECHO_BASE + 3 * ECHO_SPAN
HIGH = 10.0

# Token ids of the script.
BLANK = 0
PREFIX = [24, 25, 26, 27]  # language, emotion, event and text-normalisation tags
GREETING = 30
WORD_I, WORD_DON, APOSTROPHE, LETTER_T = 31, 32, 33, 34


def tokens():
    table = {0: "<blk>", 1: "<s>", 2: "</s>", 24: "<|ja|>", 25: "<|NEUTRAL|>", 26: "<|Speech|>",
             27: "<|withitn|>", GREETING: "\u2581こんにちは", WORD_I: "\u2581I", WORD_DON: "\u2581don",
             APOSTROPHE: "\u2581'", LETTER_T: "t"}
    for n in range(ECHO_SPAN):
        table[ECHO_BASE + n] = f"<lang={n}>"
        table[ECHO_BASE + ECHO_SPAN + n] = f"<itn={n}>"
        table[ECHO_BASE + 2 * ECHO_SPAN + n] = f"<len={n}>"
    return table


def script_table(frame_ids):
    """One-hot rows (HIGH at the scripted id), blank everywhere after the script."""
    table = np.zeros((1, MAX_FRAMES, VOCAB), dtype=np.float32)
    for frame in range(MAX_FRAMES):
        token = frame_ids[frame] if frame < len(frame_ids) else BLANK
        table[0, frame, token] = HIGH
    return table


# Standard script: the prefix, a blank, "I don't", then the greeting over two frames (merged).
STANDARD_SCRIPT = PREFIX + [BLANK, WORD_I, WORD_DON, APOSTROPHE, LETTER_T, GREETING, GREETING]
# Nano script: nothing is dropped, so the words start at frame 0.
NANO_SCRIPT = [BLANK, WORD_I, BLANK, GREETING]


def const(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(array), name + "_v"))


def cut_rows(nodes, table_name, rows_name, out_name):
    """out = table[:, :rows, :]"""
    nodes += [
        const("zero_1d", np.array([0], dtype=np.int64)),
        const("axis_1", np.array([1], dtype=np.int64)),
        helper.make_node("Slice", [table_name, "zero_1d", rows_name, "axis_1"], [out_name]),
    ]


def frame_count(nodes, extra):
    """rows = shape(x)[1] + extra, as a 1-D int64 tensor."""
    nodes += [
        helper.make_node("Shape", ["x"], ["x_shape"]),
        const("one_idx", np.array([1], dtype=np.int64)),
        helper.make_node("Gather", ["x_shape", "one_idx"], ["t_prime"]),
        const("extra", np.array([extra], dtype=np.int64)),
        helper.make_node("Add", ["t_prime", "extra"], ["rows"]),
    ]


def echo_row(nodes, input_name, base, out_name):
    """A [1, VOCAB] one-hot row at base + value of the int32 input (a one-element tensor)."""
    nodes += [
        const(out_name + "_base", np.array([base], dtype=np.int32)),
        helper.make_node("Add", [input_name, out_name + "_base"], [out_name + "_idx32"]),
        helper.make_node("Cast", [out_name + "_idx32"], [out_name + "_idx"], to=TensorProto.INT64),
        const(out_name + "_depth", np.array([VOCAB], dtype=np.int64)),
        const(out_name + "_values", np.array([0.0, 2 * HIGH], dtype=np.float32)),
        helper.make_node("OneHot", [out_name + "_idx", out_name + "_depth", out_name + "_values"], [out_name],
                         axis=-1),
    ]


def standard_graph(script, echo, inputs=4):
    nodes = []
    table = script_table(script)
    nodes.append(const("script", table))
    logits_source = "script"
    if echo:
        # Frame 4: T', 5: blank, 6: language, 7: blank, 8: text normalisation.
        echo_row(nodes, "language", ECHO_BASE, "lang_row")
        echo_row(nodes, "text_norm", ECHO_BASE + ECHO_SPAN, "itn_row")
        echo_row(nodes, "x_length", ECHO_BASE + 2 * ECHO_SPAN, "len_row")
        blank_rows = np.zeros((1, VOCAB), dtype=np.float32)
        blank_rows[0, BLANK] = 2 * HIGH
        nodes += [
            const("head", np.zeros((4, VOCAB), dtype=np.float32)),
            const("gap", blank_rows),
            const("tail", np.zeros((MAX_FRAMES - 9, VOCAB), dtype=np.float32)),
            helper.make_node("Concat", ["head", "len_row", "gap", "lang_row", "gap", "itn_row", "tail"], ["echo_2d"],
                             axis=0),
            const("axis_0", np.array([0], dtype=np.int64)),
            helper.make_node("Unsqueeze", ["echo_2d", "axis_0"], ["echo"]),
            helper.make_node("Add", ["script", "echo"], ["with_echo"]),
        ]
        logits_source = "with_echo"
    frame_count(nodes, 4 if inputs == 4 else 0)
    cut_rows(nodes, logits_source, "rows", "logits")

    graph_inputs = [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, "T", FEATURE_DIM])]
    if inputs == 4:
        graph_inputs += [
            helper.make_tensor_value_info("x_length", TensorProto.INT32, [1]),
            helper.make_tensor_value_info("language", TensorProto.INT32, [1]),
            helper.make_tensor_value_info("text_norm", TensorProto.INT32, [1]),
        ]
    outputs = [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "F", VOCAB])]
    return helper.make_graph(nodes, "tiny_sense_voice", graph_inputs, outputs)


def cmvn_text(value, count=FEATURE_DIM):
    return ",".join([value] * count)


def standard_metadata(**changes):
    metadata = {
        "comment": "tiny SenseVoice test model",
        "vocab_size": str(VOCAB),
        "blank_id": str(BLANK),
        "lfr_window_size": "7",
        "lfr_window_shift": "6",
        "normalize_samples": "0",
        "with_itn": "14",
        "without_itn": "15",
        "neg_mean": cmvn_text("0"),
        "inv_stddev": cmvn_text(" 1.0"),
    }
    for key, value in changes.items():
        if value is None:
            metadata.pop(key, None)
        else:
            metadata[key] = value
    return metadata


def save(graph, metadata, folder, file_name="model.onnx", encode_tokens=False):
    os.makedirs(folder, exist_ok=True)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="tamberly-tests")
    model.ir_version = IR_VERSION
    helper.set_model_props(model, metadata)
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(folder, file_name))
    with open(os.path.join(folder, "tokens.txt"), "w", encoding="utf-8") as out:
        for token_id, text in sorted(tokens().items()):
            if encode_tokens:
                text = base64.b64encode(text.encode("utf-8")).decode("ascii")
            out.write(f"{text} {token_id}\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    standard = standard_graph(STANDARD_SCRIPT, echo=False)
    save(standard, standard_metadata(), os.path.join(root, "standard"))
    echo = standard_graph(PREFIX, echo=True)
    save(echo, standard_metadata(neg_mean=None, inv_stddev=None), os.path.join(root, "echo"))
    save(echo, standard_metadata(lang_zh="3", lang_en="4"), os.path.join(root, "zh-en-only"))
    nano = standard_graph(NANO_SCRIPT, echo=False, inputs=1)
    nano_metadata = {"comment": "FunASR Nano tiny test model", "vocab_size": str(VOCAB), "blank_id": str(BLANK)}
    save(nano, nano_metadata, os.path.join(root, "nano"), encode_tokens=True)
    nano_metadata.pop("vocab_size")
    save(nano, nano_metadata, os.path.join(root, "nano-no-vocab-size"), encode_tokens=True)

    defects = {
        "shift-zero": standard_metadata(lfr_window_shift="0"),
        "short-cmvn": standard_metadata(neg_mean=cmvn_text("0", 80)),
        "no-vocab-size": standard_metadata(vocab_size=None),
        "bad-without-itn": standard_metadata(without_itn="fifteen"),
        "bad-float": standard_metadata(inv_stddev="1.0,,2.0"),
    }
    for name, metadata in defects.items():
        save(standard, metadata, os.path.join(root, name))
    save(standard_graph(STANDARD_SCRIPT, echo=False, inputs=1), standard_metadata(), os.path.join(root, "one-input"))
    with open(os.path.join(root, "stamp"), "w", encoding="utf-8") as out:
        out.write("done\n")


if __name__ == "__main__":
    main()
