#!/usr/bin/python3
"""Writes tiny Parakeet TDT model folders (three ONNX networks + vocab.txt) for the engine tests.

The networks have the tensor names and ranks of the exported NeMo Parakeet TDT models but no
weights; the waveform itself carries the script that the decoder-joint network follows:

- nemo128.onnx (preprocessor): features = waveforms, features_lens = waveforms_lens.
- encoder-model.onnx: cuts the features into frames of FRAME_SAMPLES samples and keeps the first
  FRAME_DIM samples of each as that frame's D values: outputs [1, D, T], encoded_lengths =
  length / FRAME_SAMPLES.
- decoder_joint-model.onnx: frame value 0 is a frame id (non-zero), values 1 ... SLOTS are the
  tokens to emit at that frame in order. The decoder states carry the frame id of the last emission
  and how many tokens were emitted at it, so the joint picks slot n for the n-th step at a frame
  (the last slot when n is larger). A slot value of ECHO emits the "targets" input (the previous
  token). The scores are a one-hot row of VOCAB values followed by DURATIONS duration scores that
  are larger than any token score, so only the first VOCAB values may be compared.

Usage: make_tiny_parakeet_models.py OUTPUT_DIR
Folders written under OUTPUT_DIR: standard, plus the defective variants long-lengths (the encoder
claims three more frames than it returns), flat-encoder (rank-2 encoder output) and dynamic-state
(state inputs with a dynamic first dimension). A file "stamp" is written last.
"""

import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
IR_VERSION = 8
FRAME_SAMPLES = 1280  # 0.08 s at 16 kHz
SLOTS = 12
FRAME_DIM = 1 + SLOTS
VOCAB = 16
BLANK = VOCAB - 1
DURATIONS = 5
ECHO = -2.0
STATE_SHAPE = [2, 1, 3]

VOCAB_LINES = ["<unk> 0", "\u2581Hello 1", "\u2581world 2", ". 3", "\u2581yes 4", ", 5", "\u2581 6", "\u25817 7",
               "\u2581x 8", "y 9", "<blk> 15"]


def const(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(array), name + "_v"))


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="tamberly-tests")
    model.ir_version = IR_VERSION
    onnx.checker.check_model(model)
    onnx.save(model, path)


def preprocessor():
    nodes = [helper.make_node("Identity", ["waveforms"], ["features"]),
             helper.make_node("Identity", ["waveforms_lens"], ["features_lens"])]
    return helper.make_graph(
        nodes, "tiny_parakeet_preprocessor",
        [helper.make_tensor_value_info("waveforms", TensorProto.FLOAT, [1, "N"]),
         helper.make_tensor_value_info("waveforms_lens", TensorProto.INT64, [1])],
        [helper.make_tensor_value_info("features", TensorProto.FLOAT, [1, "N"]),
         helper.make_tensor_value_info("features_lens", TensorProto.INT64, [1])])


def encoder(extra_lengths=0, flat=False):
    nodes = [
        helper.make_node("Shape", ["audio_signal"], ["shape"]),
        const("one_idx", np.array([1], dtype=np.int64)),
        helper.make_node("Gather", ["shape", "one_idx"], ["n"]),
        const("frame_samples", np.array([FRAME_SAMPLES], dtype=np.int64)),
        helper.make_node("Div", ["n", "frame_samples"], ["t"]),
        helper.make_node("Mul", ["t", "frame_samples"], ["used"]),
        const("zero_1d", np.array([0], dtype=np.int64)),
        helper.make_node("Slice", ["audio_signal", "zero_1d", "used", "one_idx"], ["whole_frames"]),
        const("batch_1d", np.array([1], dtype=np.int64)),
        helper.make_node("Concat", ["batch_1d", "t", "frame_samples"], ["frames_shape"], axis=0),
        helper.make_node("Reshape", ["whole_frames", "frames_shape"], ["frames"]),
        const("dim_end", np.array([FRAME_DIM], dtype=np.int64)),
        const("two_idx", np.array([2], dtype=np.int64)),
        helper.make_node("Slice", ["frames", "zero_1d", "dim_end", "two_idx"], ["kept"]),
        helper.make_node("Transpose", ["kept"], ["transposed"], perm=[0, 2, 1]),
        helper.make_node("Flatten", ["transposed"], ["outputs"], axis=1) if flat
        else helper.make_node("Identity", ["transposed"], ["outputs"]),
        helper.make_node("Div", ["length", "frame_samples"], ["frame_count"]),
        const("extra", np.array([extra_lengths], dtype=np.int64)),
        helper.make_node("Add", ["frame_count", "extra"], ["encoded_lengths"]),
    ]
    out_shape = [1, "DT"] if flat else [1, FRAME_DIM, "T"]
    return helper.make_graph(
        nodes, "tiny_parakeet_encoder",
        [helper.make_tensor_value_info("audio_signal", TensorProto.FLOAT, [1, "N"]),
         helper.make_tensor_value_info("length", TensorProto.INT64, [1])],
        [helper.make_tensor_value_info("outputs", TensorProto.FLOAT, out_shape),
         helper.make_tensor_value_info("encoded_lengths", TensorProto.INT64, [1])])


def first_value(nodes, name, out):
    nodes += [
        const(out + "_flat_shape", np.array([-1], dtype=np.int64)),
        helper.make_node("Reshape", [name, out + "_flat_shape"], [out + "_flat"]),
        const(out + "_zero", np.array(0, dtype=np.int64)),
        helper.make_node("Gather", [out + "_flat", out + "_zero"], [out]),
    ]


def decoder_joint(dynamic_state=False):
    nodes = []
    first_value(nodes, "encoder_outputs", "frame_id")
    first_value(nodes, "input_states_1", "last_frame")
    first_value(nodes, "input_states_2", "emitted")
    first_value(nodes, "targets", "previous_int")
    nodes += [
        const("enc_shape", np.array([FRAME_DIM], dtype=np.int64)),
        helper.make_node("Reshape", ["encoder_outputs", "enc_shape"], ["frame"]),
        const("slot_start", np.array([1], dtype=np.int64)),
        const("slot_end", np.array([FRAME_DIM], dtype=np.int64)),
        const("axis_0", np.array([0], dtype=np.int64)),
        helper.make_node("Slice", ["frame", "slot_start", "slot_end", "axis_0"], ["slots"]),
        helper.make_node("Equal", ["frame_id", "last_frame"], ["same_frame"]),
        const("zero_f", np.array(0.0, dtype=np.float32)),
        helper.make_node("Where", ["same_frame", "emitted", "zero_f"], ["position"]),
        helper.make_node("Cast", ["position"], ["position_int"], to=TensorProto.INT64),
        const("last_slot", np.array(SLOTS - 1, dtype=np.int64)),
        helper.make_node("Min", ["position_int", "last_slot"], ["slot_index"]),
        helper.make_node("Gather", ["slots", "slot_index"], ["slot"]),
        helper.make_node("Cast", ["previous_int"], ["previous"], to=TensorProto.FLOAT),
        const("echo", np.array(ECHO, dtype=np.float32)),
        helper.make_node("Equal", ["slot", "echo"], ["is_echo"]),
        helper.make_node("Where", ["is_echo", "previous", "slot"], ["token_f"]),
        helper.make_node("Cast", ["token_f"], ["token_scalar"], to=TensorProto.INT64),
        helper.make_node("Unsqueeze", ["token_scalar", "axis_0"], ["token"]),
        const("depth", np.array([VOCAB], dtype=np.int64)),
        const("onehot_values", np.array([0.0, 10.0], dtype=np.float32)),
        helper.make_node("OneHot", ["token", "depth", "onehot_values"], ["token_scores"], axis=-1),
        const("durations", np.full([1, DURATIONS], 50.0, dtype=np.float32)),
        helper.make_node("Concat", ["token_scores", "durations"], ["scores"], axis=1),
        const("out_shape", np.array([1, 1, 1, VOCAB + DURATIONS], dtype=np.int64)),
        helper.make_node("Reshape", ["scores", "out_shape"], ["outputs"]),
        const("state_shape", np.array(STATE_SHAPE, dtype=np.int64)),
        helper.make_node("Expand", ["frame_id", "state_shape"], ["output_states_1"]),
        const("one_f", np.array(1.0, dtype=np.float32)),
        helper.make_node("Add", ["position", "one_f"], ["next_emitted"]),
        helper.make_node("Expand", ["next_emitted", "state_shape"], ["output_states_2"]),
    ]
    state_dims = ["L", "B", STATE_SHAPE[2]] if dynamic_state else [STATE_SHAPE[0], "B", STATE_SHAPE[2]]
    inputs = [
        helper.make_tensor_value_info("encoder_outputs", TensorProto.FLOAT, [1, FRAME_DIM, 1]),
        helper.make_tensor_value_info("targets", TensorProto.INT32, [1, 1]),
        helper.make_tensor_value_info("target_length", TensorProto.INT32, [1]),
        helper.make_tensor_value_info("input_states_1", TensorProto.FLOAT, state_dims),
        helper.make_tensor_value_info("input_states_2", TensorProto.FLOAT, state_dims),
    ]
    outputs = [
        helper.make_tensor_value_info("outputs", TensorProto.FLOAT, [1, 1, 1, VOCAB + DURATIONS]),
        helper.make_tensor_value_info("output_states_1", TensorProto.FLOAT, STATE_SHAPE),
        helper.make_tensor_value_info("output_states_2", TensorProto.FLOAT, STATE_SHAPE),
    ]
    return helper.make_graph(nodes, "tiny_parakeet_decoder_joint", inputs, outputs)


def write_folder(folder, encoder_graph, decoder_joint_graph):
    os.makedirs(folder, exist_ok=True)
    save(preprocessor(), os.path.join(folder, "nemo128.onnx"))
    save(encoder_graph, os.path.join(folder, "encoder-model.onnx"))
    save(decoder_joint_graph, os.path.join(folder, "decoder_joint-model.onnx"))
    with open(os.path.join(folder, "vocab.txt"), "w", encoding="utf-8") as out:
        out.write("\n".join(VOCAB_LINES) + "\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    write_folder(os.path.join(root, "standard"), encoder(), decoder_joint())
    write_folder(os.path.join(root, "long-lengths"), encoder(extra_lengths=3), decoder_joint())
    write_folder(os.path.join(root, "flat-encoder"), encoder(flat=True), decoder_joint())
    write_folder(os.path.join(root, "dynamic-state"), encoder(), decoder_joint(dynamic_state=True))
    with open(os.path.join(root, "stamp"), "w", encoding="utf-8") as out:
        out.write("done\n")


if __name__ == "__main__":
    main()
