"""Type stubs of the package travon (see the docstrings of travon/__init__.py)."""

import os
from typing import Any, Callable, Iterable, Iterator, Mapping, Sequence, Union

import numpy as np
import numpy.typing as npt

__version__: str

_Real = Union[float, int, np.floating[Any], np.integer[Any]]
_RealArray = Union[_Real, Sequence[Any], npt.NDArray[Any]]
_Path = Union[str, os.PathLike[str]]
_FileName = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_ModulePath = Union[_FileName, Iterable[_FileName], None]
_Config = Union[str, _Real, None]
_Floats = Union[np.float64, npt.NDArray[np.float64]]

class ModelWarning(UserWarning):
    result: Result | None

class MissingDataWarning(ModelWarning):
    quantity: str | None

class ModelError(Exception):
    text: str
    module: str | None
    method: str | None
    index: tuple[int, ...] | None
    result: Result | None
    def __init__(
        self,
        text: str,
        module: str | None = ...,
        method: str | None = ...,
        index: tuple[int, ...] | None = ...,
        result: Result | None = ...,
    ) -> None: ...

class ScenarioError(ValueError): ...

class PlanError(ValueError): ...

class UnitResult(dict):  # type: ignore[type-arg]  # output name -> _Floats
    units: dict[str, str]

class Result:
    names: list[str]
    units: dict[str, str]
    summary: dict[str, Any]
    @property
    def time(self) -> npt.NDArray[np.float64]: ...
    def __getitem__(self, name: str) -> npt.NDArray[np.float64]: ...
    def __getattr__(self, name: str) -> npt.NDArray[np.float64]: ...
    def __contains__(self, name: object) -> bool: ...
    def __iter__(self) -> Iterator[str]: ...
    def __len__(self) -> int: ...
    def to_pandas(self) -> Any: ...  # pandas.DataFrame, indexed by time
    def plot(self, signals: str | Sequence[str] | None = ...) -> Any: ...  # matplotlib Figure

def run(
    scenario: _Path | Mapping[str, Any] | None = ...,
    *,
    overrides: Mapping[str, Any] | None = ...,
    stop_time: float | None = ...,
    method: str | None = ...,
    rel_tol: float | None = ...,
    output_dir: _FileName | None = ...,
    module_path: _ModulePath = ...,
    progress: bool | np.bool_ | Callable[[float, float], object] = ...,
) -> Result: ...
def unit(
    module: str,
    bt: _RealArray,
    n: _RealArray,
    dp: _RealArray,
    mode_sign: _RealArray | None = ...,
    bulk_modulus: _RealArray = ...,
    config: _Config = ...,
    *,
    table: _FileName | None = ...,
    module_path: _ModulePath = ...,
) -> UnitResult: ...
def efficiency(
    module: str,
    bt: _RealArray,
    n: _RealArray,
    dp: _RealArray,
    config: _Config = ...,
    bulk_modulus: _RealArray = ...,
    *,
    table: _FileName | None = ...,
    module_path: _ModulePath = ...,
) -> dict[str, _Floats]: ...
def sweep(
    plan: _FileName | Mapping[str, Any],
    *,
    jobs: int | None = ...,
    output_dir: _FileName | None = ...,
    progress: bool | np.bool_ | Callable[[int, int], object] = ...,
) -> Any: ...  # pandas.DataFrame, one row per case
def sizes(module: str, *params: float, module_path: _ModulePath = ...) -> dict[str, int | float]: ...
def methods() -> list[str]: ...
